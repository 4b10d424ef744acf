/*
 * Builds a screen from a "<name>1024.int" layout: three header lines (script object, atlas texture
 * and size, light), then window, button, textedit and text blocks. Windows and buttons go into
 * drawList, and UpdateBuffers merges the quads of the visible ones into the screen's single mesh.
 * The cursor and each text element get their own child mesh objects instead. Each screen adds
 * itself to ui.screens on construction and removes itself on destruction. The free functions pass
 * mouse moves, button presses and menu steps to every screen in that list, and each screen acts
 * only while active.
 */
#include "PInterface.h"

#include "PCoreParts.h"
#include "PInterfaceParts.h"
#include "PRenderParts.h"

#include "PCommand.h"
#include "PEngineSettings.h"
#include "PFileRefusals.h"
#include "PFont.h"
#include "PGlobals.h"
#include "PInputBindings.h"
#include "PInterfaceCommon.h"
#include "PRender.h"
#include "PRenderObject.h"
#include "PRenderQueue.h"
#include "PResourceFile.h"
#include "PResourceManagers.h"
#include "PStringUtil.h"
#include "PTextFile.h"
#include "PTextTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

CPObjectRef ScreenMaterial(PMaterialManager* materials, int32_t type, const std::string& effect,
                           const std::string& texture)
{
    // Without a material manager the result is an empty reference, and the mesh simply has no
    // material.
    return materials ? materials->GetMaterial(type, effect, {texture}) : CPObjectRef();
}

// A text or edit-box line: a name, then at least four fields, the place at
// the given two of them.
bool TextFieldsWhole(const std::vector<std::string>& fields, size_t xField)
{
    // At least four fields are always required. Only the position of the coordinates differs:
    // field 0 for an edit box and field 1 for a text.
    return fields.size() >= 4 && IsFiniteNumber(fields[xField]) && IsFiniteNumber(fields[xField + 1]);
}

// The name and the comma-separated fields of a text or edit-box line.
std::vector<std::string> NamedFields(const std::string& line, std::string& name)
{
    // The first space-separated token is the element's name and the second holds its
    // comma-separated fields. For example, "title 10,20,big,key" gives the name "title" and four
    // fields.
    CPTokenizer words(line, " ", true);
    std::string fieldText;
    words.NextToken(name);
    words.NextToken(fieldText);
    return SplitFields(fieldText, ",", true);
}

} // namespace

const std::vector<CPInterface*>& InterfaceList(const InterfaceParts& parts)
{
    return parts.screens;
}

CPInterface::CPInterface(CoreParts& core, RenderParts& render, InterfaceParts& ui)
    : CPGameObject(core.objects, "Interface"), core_(core), render_(render), ui_(ui)
{
    SetContext(core);
    // Each table gets room for 100 entries up front.
    windowTable.reserve(100);
    editBoxTable.reserve(100);
    textTable.reserve(100);
    cursorTable.reserve(100);
    // Registering here lets the broadcast functions below reach this screen.
    ui_.screens.push_back(this);
    // The screen keeps a raw pointer to its own mesh; the game object owns it through
    // SetRenderObject.
    auto mesh = std::make_unique<CPRenderObject>(core_, render_, this, render_.render);
    renderObject = mesh.get();
    SetRenderObject(std::move(mesh), kRenderMesh);
}

CPInterface::~CPInterface()
{
    // The screen is taken off the shared list first, so no broadcast reaches it while its tables
    // are being cleared.
    std::erase(ui_.screens, this);
    hoveredWindow = nullptr;
    cursorObject = nullptr;
    cursorTable.clear();
    textTable.clear();
    editBoxTable.clear();
    buttonList.clear();
    drawList.clear();
    windowTable.clear();
}

CPGameObject* CPInterface::MakeMeshChild(const std::string& name)
{
    auto child = std::make_unique<CPGameObject>(Records(), name);
    child->SetRenderObject(std::make_unique<CPRenderObject>(core_, render_, child.get(), render_.render),
                           kRenderMesh);
    CPGameObject* raw = child.get();
    // Adopt takes ownership of the child, and AddChild links it into this object's tree, which
    // Update queues as a whole.
    Adopt(std::move(child));
    AddChild(CPObjectRef(raw));
    return raw;
}

void CPInterface::Load(const std::string& name, int32_t number)
{
    // For example, the name "main" reads "Data\Interface\main1024.int".
    const std::string path = "Data\\Interface\\" + name + "1024.int";
    CPResourceFile file(core_.files, path, false);
    // A non-plain name short-circuits before Load is called, and only a plain name is recorded as
    // a missing file. Either way the screen is named and left with empty buffers.
    if (!IsPlainName(name) || file.Load() != PD_S_OK) {
        if (IsPlainName(name))
            NoteMissingFile(core_.files, path);
        SetName(name);
        SetWorldChanged(true);
        UpdateBuffers();
        return;
    }
    // A damaged layout is named, and still built as far as it goes (missing
    // fields read as empty): what it does hold stays on the screen.
    const TextStop stop =
        LoadText(name, number, reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    RefuseFileWhereStopped(core_.files, path, stop);
}

TextStop CPInterface::LoadText(const std::string& name, int32_t number, const char* text, size_t size)
{
    SetName(name);
    SetWorldChanged(true);

    TextStop stop;
    CPTextFile file(text, size);
    std::string line;
    int32_t lastHeader = 0; // where the text ends when its header is short
    // lastHeader keeps the number of the last header line actually read, so a short header is
    // reported where the text ran out.
    auto header = [&] {
        if (file.GetLine(line))
            lastHeader = file.GetLineNumber();
        else
            stop.Note("ends before its three header lines", lastHeader);
    };
    header();
    // The first field of the first header line names the screen's script object.
    if (CPCommandDispatcher* dispatcher = core_.commands)
        SetScriptObject(dispatcher->FindNamedObject(FieldAt(SplitFields(line, ",", true), 0)));

    header();
    std::vector<std::string> fields = SplitFields(line, ",", true);
    const std::string texture = FieldAt(fields, 0);
    const float atlasWidth = ParseFloat(FieldAt(fields, 1));
    const float atlasHeight = ParseFloat(FieldAt(fields, 2));
    const int32_t atlasLine = lastHeader;
    // Windows are still loaded on a bad atlas; each window block then notes the fault at the atlas
    // line.
    const bool atlasWhole = IsFiniteNumber(FieldAt(fields, 1)) && atlasWidth > 0.0f &&
                            IsFiniteNumber(FieldAt(fields, 2)) && atlasHeight > 0.0f;

    header();
    fields = SplitFields(line, ",", true);
    // For example, the fields ",on,0,0,1,1,1,1" turn on a directional light pointing along +z with
    // a white diffuse and specular colour. A value that does not fit a float is noted, but loading
    // goes on.
    lightOn = FieldAt(fields, 1) == "on";
    for (size_t i = 2; lightOn && i < 8; ++i)
        if (!ParsedFloatFits(FieldAt(fields, i)))
            stop.Note("a screen light value beyond the float range", lastHeader);
    if (lightOn) {
        auto value = [&](size_t i) { return ParseFloat(FieldAt(fields, i)); };
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Direction = {value(2), value(3), value(4)};
        light.Diffuse = {value(5), value(6), value(7), 0.0f};
        light.Specular = light.Diffuse;
        light.Ambient = {0.0f, 0.0f, 0.0f, 0.0f};
        light.Range = 10000.0f;
    }
    // Field 8 set to "smooth" selects interface2.fx; anything else selects interface.fx.
    const std::string effect = FieldAt(fields, 8) == "smooth" ? "interface2.fx" : "interface.fx";
    // Wraps as the engine's 32-bit sum would.
    const auto type = static_cast<int32_t>(static_cast<uint32_t>(number) + 200u);
    renderObject->SetMaterial(ScreenMaterial(render_.materials, type, effect, texture));

    // Each block's reader says whether its lines were there and whole.
    auto note = [&](const WindowLineRead& read, int32_t keyword, const char* missing, const char* damaged) {
        if (read.kind == WindowLineRead::kMissing)
            stop.Note(missing, keyword);
        else if (read.kind == WindowLineRead::kDamaged)
            stop.Note(read.why ? read.why : damaged, read.line);
    };
    static constexpr const char* kWindowDamaged = "a window line without eight finite numbers";
    while (file.GetLine(line)) {
        // Lowercasing makes the keywords case-insensitive. Any line that is not a keyword is
        // skipped without a note.
        ToLower(line);
        const int32_t keyword = file.GetLineNumber();
        if (line == "window" || line == "button") {
            const bool button = line == "button";
            const WindowLineRead read = button ? ReadButtonBlock(file, atlasWidth, atlasHeight)
                                               : ReadWindowBlock(file, texture, atlasWidth, atlasHeight);
            note(read, keyword,
                 button ? "a button block without its three window lines"
                        : "a window block without its window line",
                 kWindowDamaged);
            if (!atlasWhole)
                stop.Note("windows on an atlas whose size is not a positive number", atlasLine);
        } else if (line == "textedit") {
            note(ReadTextEditBlock(file), keyword, "an edit-box block without its line",
                 "an edit-box line without x, y, font and length");
        } else if (line == "text") {
            note(ReadTextBlock(file), keyword, "a text block without its line",
                 "a text line without font, x, y and text key");
        }
    }
    // The quads are built once, after every block has been read.
    UpdateBuffers();
    return stop;
}

WindowLineRead CPInterface::ReadButtonBlock(CPTextFile& file, float atlasWidth, float atlasHeight)
{
    // The button is entered in all three lists whatever its read result. A second button with the
    // same name replaces the table entry, but both stay in drawList and buttonList.
    auto* button = Keep(std::make_unique<CPButton>(Records(), this));
    button->SetVisible(true);
    const WindowLineRead read = button->Load(file, atlasWidth, atlasHeight, core_.settings);
    windowTable[button->name] = button;
    drawList.push_back(button);
    buttonList.push_back(button);
    return read;
}

WindowLineRead CPInterface::ReadWindowBlock(CPTextFile& file, const std::string& texture, float atlasWidth,
                                            float atlasHeight)
{
    auto window = std::make_unique<CPWindow>(Records(), this);
    window->SetVisible(true);
    const WindowLineRead read = window->Load(file, atlasWidth, atlasHeight, core_.settings);
    // Every window except the one named "cursor" is kept and drawn as part of the screen mesh.
    if (window->name != "cursor") {
        CPWindow* raw = Keep(std::move(window));
        windowTable[raw->name] = raw;
        drawList.push_back(raw);
        return read;
    }
    // The cursor: its quad hangs from the object's position, which follows
    // the mouse; the window line's place plays no part.
    CPGameObject* cursor = MakeMeshChild("cursor");
    auto* mesh = static_cast<CPRenderObject*>(cursor->GetRenderObject());
    // The cursor's quad is copied out of the temporary window, which is destroyed when the
    // function returns.
    mesh->GetVertexList().assign(window->GetVertices(), window->GetVertices() + 4);
    mesh->GetIndexList().assign(window->GetIndices(), window->GetIndices() + 6);
    mesh->GetSourceVertexList() = mesh->GetVertexList();
    // The cursor always uses material type 205 on the screen's atlas texture.
    mesh->SetMaterial(ScreenMaterial(render_.materials, 205, "interface.fx", texture));
    cursorObject = cursor;
    cursorTable["cursor"] = cursor;
    return read;
}

namespace {
// How a text or edit-box line read: missing, or without its fields and place.
WindowLineRead TextLineRead(bool there, const CPTextFile& file, const std::vector<std::string>& fields,
                            size_t xField)
{
    WindowLineRead read;
    // The line number is taken after the read attempt; the kind is changed only when the line is
    // missing or incomplete.
    read.line = file.GetLineNumber();
    if (!there)
        read.kind = WindowLineRead::kMissing;
    else if (!TextFieldsWhole(fields, xField))
        read.kind = WindowLineRead::kDamaged;
    return read;
}
} // namespace

WindowLineRead CPInterface::ReadTextEditBlock(CPTextFile& file)
{
    std::string line, name;
    const bool there = file.GetLine(line);
    // The element is built even when the line is missing or short, so a damaged layout still shows
    // what it can.
    const std::vector<std::string> fields = NamedFields(line, name);

    TextElementDesc desc;
    desc.textObject = MakeMeshChild("text");
    // Edit-box fields are x, y, font, length, then an optional anchor and optional initial text.
    // For example, x "10" is stored as 10.5.
    desc.x = ParseFloat(FieldAt(fields, 0)) + 0.5f;
    desc.y = ParseFloat(FieldAt(fields, 1)) + 0.5f;
    desc.fontName = FieldAt(fields, 2);
    const int32_t maxLength = ParseInt(FieldAt(fields, 3));
    if (fields.size() > 4)
        ApplyWindowAnchor(core_.settings, desc.x, desc.y, fields[4]);
    CPFontManager* fonts = ui_.fonts;
    CPEditBox* box = fields.size() > 5
                         ? Keep(std::make_unique<CPEditBox>(Records(), fonts, desc, maxLength, fields[5]))
                         : Keep(std::make_unique<CPEditBox>(Records(), fonts, desc, maxLength));
    editBoxTable[name] = box;
    // textTable stores a copy of the description, so the same name also finds the element through
    // FindText.
    textTable[name] = desc;
    WindowLineRead read = TextLineRead(there, file, fields, 0);
    // The length is checked only when the line is otherwise whole, so an earlier reason is never
    // overwritten.
    if (read.kind == WindowLineRead::kWhole && !ParsedIntFits(FieldAt(fields, 3))) {
        read.kind = WindowLineRead::kDamaged;
        read.why = "an edit-box length beyond the whole-number range";
    }
    return read;
}

WindowLineRead CPInterface::ReadTextBlock(CPTextFile& file)
{
    std::string line, name;
    const bool there = file.GetLine(line);
    const std::vector<std::string> fields = NamedFields(line, name);

    TextElementDesc desc;
    desc.textObject = MakeMeshChild("text");
    // Text fields are font, x, y, text key, then an optional anchor.
    desc.fontName = FieldAt(fields, 0);
    desc.x = ParseFloat(FieldAt(fields, 1)) + 0.5f;
    desc.y = ParseFloat(FieldAt(fields, 2)) + 0.5f;
    if (fields.size() > 4)
        ApplyWindowAnchor(core_.settings, desc.x, desc.y, fields[4]);
    // The shown text is kept with the element, so that moving it later lays
    // the same text out again.
    if (TextTable* texts = core_.texts)
        desc.text = texts->GetText(FieldAt(fields, 3));
    if (CPFontManager* fonts = ui_.fonts)
        fonts->BuildText(desc.textObject, desc.x, desc.y, desc.fontName, desc.text);
    textTable[name] = desc;
    return TextLineRead(there, file, fields, 1);
}

void CPInterface::UpdateBuffers()
{
    std::vector<MeshVertex>& vertices = renderObject->GetVertexList();
    std::vector<MeshVertex>& transformed = renderObject->GetSourceVertexList();
    std::vector<uint16_t>& indices = renderObject->GetIndexList();
    // Only visible windows are counted, and the count is capped at kMaxInterfaceQuads.
    size_t quads = 0;
    for (const CPWindow* window : drawList)
        quads += window->visible ? 1 : 0;
    quads = std::min(quads, kMaxInterfaceQuads);
    vertices.resize(quads * 4);
    transformed.resize(quads * 4);
    indices.resize(quads * 6);

    // The drawn and the transformed list are written in one pass.
    MeshVertex* v = vertices.data();
    MeshVertex* t = transformed.data();
    uint16_t* i = indices.data();
    // At the cap of 16384 quads, the last base is 65532 and its highest index 65535, which still
    // fits in 16 bits.
    uint16_t base = 0;
    size_t n = 0;
    for (const CPWindow* window : drawList) {
        if (n == quads)
            break;
        if (!window->visible)
            continue;
        const MeshVertex* from = window->GetVertices();
        const uint16_t* index = window->GetIndices();
        // Window corners are stored relative to the window's position. For example, a corner at
        // 0,0 on a window at 100,50 is drawn at 100,50.
        const float x = window->position.x;
        const float y = window->position.y;
        // Whole copies first, then the moved corners written over them:
        // nothing just stored is read back.
        std::memcpy(v, from, 4 * sizeof(MeshVertex));
        std::memcpy(t, from, 4 * sizeof(MeshVertex));
        for (int k = 0; k < 4; ++k) {
            const float px = from[k].x + x;
            const float py = from[k].y + y;
            v[k].x = px;
            v[k].y = py;
            t[k].x = px;
            t[k].y = py;
        }
        // Each quad's local indices 0..3 are moved by base, so the second quad uses 4..7.
        i[0] = static_cast<uint16_t>(index[0] + base);
        i[1] = static_cast<uint16_t>(index[1] + base);
        i[2] = static_cast<uint16_t>(index[2] + base);
        i[3] = static_cast<uint16_t>(index[3] + base);
        i[4] = static_cast<uint16_t>(index[4] + base);
        i[5] = static_cast<uint16_t>(index[5] + base);
        v += 4;
        t += 4;
        i += 6;
        base = static_cast<uint16_t>(base + 4);
        ++n;
    }
}

void CPInterface::Update()
{
    PRender* render = render_.render;
    if (!render)
        return;
    // The screen's light is added only while the renderer has a free slot, and the slot count then
    // goes up by one.
    if (lightOn && render->lightCount >= 0 && render->lightCount < PRender::kMaxLights)
        render->lights[static_cast<size_t>(render->lightCount++)] = light;
    if (PRenderQueue* queue = render->RenderQueue())
        queue->AddObjectTree(CPObjectRef(this));
}

void CPInterface::Activate(CoreParts& core, int32_t order)
{
    // active is set before the broadcast so that this screen responds to it. The broadcast places
    // every screen's cursor and hover at the current mouse position and sends a "mouse_move"
    // command.
    active = true;
    int32_t x = 0, y = 0;
    if (InputBindings* bindings = core_.inputBindings)
        bindings->GetMousePosition(x, y);
    InterfaceMouseMove(core_, ui_, static_cast<float>(x), static_cast<float>(y));
    CPGameObject::Activate(core, order);
}

// Unlike Activate, this sends no mouse broadcast, so the cursor and hover stay where they were.
void CPInterface::SilentActivate(int32_t order)
{
    active = true;
    CPGameObject::Activate(core_, order);
}

void CPInterface::Deactivate()
{
    active = false;
    CPGameObject::Deactivate();
}

void CPInterface::OnMouseMove(float x, float y)
{
    // The point is recorded even while inactive. The cursor and hover follow only while active and
    // when the screen has a cursor.
    mousePoint = {x, y};
    if (!active || !cursorObject)
        return;
    cursorObject->SetPosition(Vector3{x, y, 0.0f});
    cursorObject->UpdateTransform();
    Hover(x, y, true);
}

void CPInterface::MoveMouseTo(float x, float y)
{
    Hover(x, y, false);
}

// Windows are tested in drawList order, and the first hit that is enabled and visible wins. A hit
// whose OnMouseOver reports no change of look stays hovered only when keepPlainWindow is true.
// When OnMouseOver reports a change, the quads are rebuilt right away.
void CPInterface::Hover(float x, float y, bool keepPlainWindow)
{
    bool changed = false;
    if (hoveredWindow && !hoveredWindow->HitTest(x, y)) {
        changed = hoveredWindow->OnMouseOut(x, y);
        hoveredWindow = nullptr;
    }
    for (CPWindow* window : drawList) {
        if (!window->enabled || !window->visible || !window->HitTest(x, y))
            continue;
        hoveredWindow = window;
        if (window->OnMouseOver(x, y)) {
            UpdateBuffers();
            return;
        }
        if (!keepPlainWindow)
            hoveredWindow = nullptr;
        break;
    }
    if (changed)
        UpdateBuffers();
}

// Returns -1 when the window is not a button, for example a hovered plain window. Searching from
// the back finds the last entry of a button that is listed twice.
int CPInterface::FindButton(const CPWindow* window, bool fromBack) const
{
    const int n = static_cast<int>(buttonList.size());
    for (int k = 0; k < n; ++k) {
        const int i = fromBack ? n - 1 - k : k;
        if (buttonList[static_cast<size_t>(i)] == window)
            return i;
    }
    return -1;
}

namespace {
bool Focusable(const CPButton* button)
{
    return button->enabled && button->visible;
}
} // namespace

void CPInterface::MenuRight()
{
    if (!active || buttonList.empty())
        return;
    const int n = static_cast<int>(buttonList.size());
    const int hovered = hoveredWindow ? FindButton(hoveredWindow, false) : -1;
    if (hovered >= 0) {
        // One pass at most: with no button to go to, nothing moves.
        for (int k = 1; k <= n; ++k) {
            // With n = 3 and hovered = 2, the buttons tried are 0, 1 and then 2 itself. The point
            // is moved one pixel inside the button, which updates only the hover, not the cursor
            // or mousePoint.
            const CPButton* b = buttonList[static_cast<size_t>((hovered + k) % n)];
            if (Focusable(b)) {
                MoveMouseTo(b->position.x + 1.0f, b->position.y + 1.0f);
                return;
            }
        }
        return;
    }
    // With no button hovered, the first focusable button from the front is chosen.
    for (int i = 0; i < n; ++i) {
        const CPButton* b = buttonList[static_cast<size_t>(i)];
        if (!Focusable(b))
            continue;
        if (i == 0)
            MoveMouseTo(b->position.x + 1.0f, b->position.y + 1.0f);
        else
            MoveMouseTo(b->position.x + 2.0f, b->position.y);
        return;
    }
}

void CPInterface::MenuLeft()
{
    if (!active || buttonList.empty())
        return;
    const int n = static_cast<int>(buttonList.size());
    const int hovered = hoveredWindow ? FindButton(hoveredWindow, true) : -1;
    if (hovered >= 0) {
        for (int k = 1; k <= n; ++k) {
            // Adding n keeps the index from going negative: with hovered = 0, k = 1 and n = 3, the
            // result is 2.
            const CPButton* b = buttonList[static_cast<size_t>((hovered - k + n) % n)];
            if (Focusable(b)) {
                MoveMouseTo(b->position.x + 1.0f, b->position.y + 1.0f);
                return;
            }
        }
        return;
    }
    for (int i = n - 1; i >= 0; --i) {
        const CPButton* b = buttonList[static_cast<size_t>(i)];
        if (Focusable(b)) {
            MoveMouseTo(b->position.x + 2.0f, b->position.y);
            return;
        }
    }
}

bool CPInterface::MouseButton(int button, bool down, float x, float y)
{
    // A press goes to the hovered window without a new hit test. true means the screen had a
    // hovered window, whether or not its look changed.
    if (!active || !hoveredWindow)
        return false;
    const bool changed =
        down ? hoveredWindow->OnMouseDown(button, x, y) : hoveredWindow->OnMouseUp(button, x, y);
    if (changed)
        UpdateBuffers();
    return true;
}

TextElementDesc* CPInterface::FindText(const std::string& name)
{
    auto it = textTable.find(name);
    return it == textTable.end() ? nullptr : &it->second;
}

CPWindow* CPInterface::FindWindow(const std::string& name)
{
    auto it = windowTable.find(name);
    return it == windowTable.end() ? nullptr : it->second;
}

void InterfaceMouseMove(const CoreParts& core, const InterfaceParts& parts, float x, float y)
{
    char params[128];
    // Coordinates are sent as fractions of the screen size; for example, x 512 on a 1024-wide
    // screen is sent as "0.50".
    std::snprintf(params, sizeof params, "%.2f,%.2f",
                  static_cast<double>(x / static_cast<float>(core.settings.ScreenWidth)),
                  static_cast<double>(y / static_cast<float>(core.settings.ScreenHeight)));
    SendToInterfaceCategory(core.commands, "mouse_move", params);
    const std::vector<CPInterface*>& screens = parts.screens;
    for (size_t i = 0; i < screens.size(); ++i)
        screens[i]->OnMouseMove(x, y);
}

void MenuRightAll(const InterfaceParts& parts)
{
    const std::vector<CPInterface*>& screens = parts.screens;
    for (size_t i = 0; i < screens.size(); ++i)
        screens[i]->MenuRight();
}

void MenuLeftAll(const InterfaceParts& parts)
{
    const std::vector<CPInterface*>& screens = parts.screens;
    for (size_t i = 0; i < screens.size(); ++i)
        screens[i]->MenuLeft();
}

void InterfaceInput(const CoreParts& core, const InterfaceParts& parts, const InterfaceInputEvent& event)
{
    InputBindings* bindings = core.inputBindings;
    switch (event.kind) {
    case InterfaceInputEvent::kMouseMove:
        // The position is stored in the bindings first, so a later Activate reads the same point.
        if (bindings)
            bindings->SetMousePosition(event.x, event.y);
        InterfaceMouseMove(core, parts, event.x, event.y);
        break;
    case InterfaceInputEvent::kMouseDown:
    case InterfaceInputEvent::kMouseUp: {
        const bool down = event.kind == InterfaceInputEvent::kMouseDown;
        const std::vector<CPInterface*>& screens = parts.screens;
        // Every screen receives the press; each acts only if it is active and has a hovered
        // window.
        for (size_t i = 0; i < screens.size(); ++i)
            screens[i]->MouseButton(event.button, down, event.x, event.y);
        break;
    }
    case InterfaceInputEvent::kKeyDown:
        // A key press only sends a "key_down" command carrying the key's number; no screen
        // receives it directly.
        SendToInterfaceCategory(core.commands, "key_down", std::to_string(event.key));
        break;
    }
}
