/*
 * Provides a gtest fixture, built on RenderTest, that gives each interface test a full launcher
 * context. SetUp writes three stub effect files, registers the core, the input bindings and a font
 * manager in the test state, and points the context's texts at a FakeTexts table. It then starts
 * two script objects on the context's dispatcher: listener_ in the "interface" category, and
 * receiver_ named "main_menu", the name the test layouts put on their first line. Screen builds
 * layouts into screens that the fixture keeps until TearDown, and TearDown releases them before
 * the script objects and the render state. The static helpers read heard commands and reach into
 * materials, textures and meshes.
 */
#pragma once
// A headless renderer with its managers, the core's dispatcher and input
// bindings, a font manager with the grid font as "small", a
// text table, and a script object in the category "interface" that records
// what it hears.
#include "PCommand.h"
#include "PEffect.h"
#include "PFont.h"
#include "PGlobals.h"
#include "PInputBindings.h"
#include "PInterface.h"
#include "PLauncherContext.h"
#include "PRenderObject.h"
#include "PScriptObject.h"
#include "PTextTable.h"
#include "PTexture.h"
#include "RenderTestSupport.h"
#include "grid_font.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class FakeTexts : public TextTable {
  public:
    // operator[] inserts an empty string for an unknown key and returns a reference to it. A
    // missing key therefore reads as empty and then appears in texts, and the returned reference
    // stays valid while the map lives.
    const std::string& GetText(const std::string& key) override { return texts[key]; }
    std::unordered_map<std::string, std::string> texts;
};

class InterfaceTest : public RenderTest {
  protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // Each stub effect declares one texture and a single empty pass. This is enough for
        // materials naming interface.fx, interface2.fx or lensflare.fx to be built.
        for (const char* fx : {"interface.fx", "interface2.fx", "lensflare.fx"})
            WriteFile(std::string("data/effects/") + fx,
                      std::string("texture tex0;\ntechnique T { pass P0 { } }\n"));
        LauncherContext& context = Context();
        ProvideCore(*state_, state_->Context());
        state_->Provide(StatePart::kInputBindings, std::make_unique<InputBindings>(),
                        &LauncherContext::inputBindings);
        // The result of Provide is used directly to register the grid font as "small", the font
        // name every test layout uses.
        state_
            ->Provide(StatePart::kFonts, std::make_unique<CPFontManager>(context, context),
                      &LauncherContext::fonts)
            ->RegisterFont("small", MakeMaterialGridFont());
        // The context points at the fixture's own table, so tests fill texts_ before loading a
        // layout.
        context.texts = &texts_;
        listener_ = std::make_unique<ScriptObject>(ProcessContext().objects, "listener",
                                                   std::vector<std::string>{"interface"}, context.commands);
        listener_->Begin();
        // The name matches the first line of most test layouts, so those screens attach to this
        // object. It has no category, so broadcasts to "interface" reach only listener_.
        receiver_ = std::make_unique<ScriptObject>(ProcessContext().objects, "main_menu",
                                                   std::vector<std::string>{}, context.commands);
        receiver_->Begin();
    }

    void TearDown() override
    {
        // Screens are released first, while the script objects and the render state they were
        // built with still exist.
        screens_.clear();
        receiver_.reset();
        listener_.reset();
        RenderTest::TearDown();
    }

    // Where the test's parts are filed.
    LauncherContext& Context() { return state_->Context(); }

    // The grid font with the interface's font material, when the context has
    // the materials.
    std::unique_ptr<CPFont> MakeMaterialGridFont() { return MakeMaterialGridFont(Context()); }
    // The static form lets a test build the font for a context other than the fixture's.
    static std::unique_ptr<CPFont> MakeMaterialGridFont(const LauncherContext& context)
    {
        auto font = MakeGridFont(context.objects);
        // Without a material manager, the font keeps whatever material MakeGridFont gave it.
        if (PMaterialManager* materials = context.materials)
            font->material = materials->GetMaterial(250, "interface.fx", {"font_small.tga"});
        return font;
    }

    // A screen loaded from layout text (owned by the test).
    template <class T = CPInterface>
    T& Screen(const std::string& text, const std::string& name = "menu", int number = 0)
    {
        auto screen = std::make_unique<T>(Context(), Context(), Context());
        screen->LoadText(name, number, text.data(), text.size());
        T& out = *screen;
        // The screen lives on the heap, so the returned reference stays valid when screens_ grows,
        // until TearDown clears it.
        screens_.push_back(std::move(screen));
        return out;
    }

    // The commands an object heard, oldest first, and forgets them.
    static std::vector<ScriptObjectCommand> Heard(ScriptObject& object)
    {
        std::vector<ScriptObjectCommand> out;
        // Drains the queue, so a second call with nothing new in between returns an empty list.
        while (object.SetNextCommand())
            out.push_back(*object.GetCurrentCommand());
        return out;
    }

    static std::vector<std::string> Names(const std::vector<ScriptObjectCommand>& commands,
                                          const std::string& command)
    {
        std::vector<std::string> out;
        for (const auto& c : commands)
            if (c.command == command)
                out.push_back(c.params.empty() ? "" : c.params[0]);
        return out;
    }

    static CPMaterial* MaterialOf(CPRenderObject* mesh) { return mesh->GetMaterial().GetAs<CPMaterial>(); }
    static std::string EffectOf(CPMaterial* m)
    {
        return m && m->GetEffect() ? m->GetEffect()->GetName() : "";
    }
    static std::string TextureOf(CPMaterial* m)
    {
        auto* block = m ? m->textureBlock.GetAs<CPTextureBlock>() : nullptr;
        // Returns "" when there is no material, no texture block, or an empty block.
        return block && block->GetCount() > 0 ? block->GetTexture(0)->name : "";
    }
    static CPRenderObject* MeshOf(const CPObjectRef& object)
    {
        // Assumes the object holds a CPGameObject. The dynamic_cast gives null when its render
        // object is not a CPRenderObject.
        return dynamic_cast<CPRenderObject*>(object.GetAs<CPGameObject>()->GetRenderObject());
    }

    FakeTexts texts_;
    std::unique_ptr<ScriptObject> listener_;
    std::unique_ptr<ScriptObject> receiver_;
    std::vector<std::unique_ptr<CPInterface>> screens_;
};
