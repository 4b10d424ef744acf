/*
 * Creates the effect, texture and material managers, the animation manager and the description
 * loader, and hands each to the state. Each of the three managers looks a name up in its own map
 * or list; on a miss it makes and keeps a new object. An effect or texture that fails to load is
 * replaced by a fallback kept under the requested name. A material asks the effect and texture
 * managers for its parts on every request. Each destructor deletes everything its manager kept.
 */
#include "PResourceManagers.h"

#include "PAnimation.h"
#include "PCoreParts.h"
#include "PRdfLoader.h"
#include "PRender.h"
#include "PRenderParts.h"
#include "PStateOwner.h"

#include <algorithm>
#include <memory>

namespace {

// Deletes each object listed; each destructor takes its own entry out, so the
// list is copied first.
template <class T> void DeleteAll(const std::vector<T*>& objects)
{
    for (T* object : objects)
        delete object;
}

// Each object appears once even when several keys name it, so DeleteAll deletes it only once. The
// find makes this quadratic in the number of objects.
template <class T> std::vector<T*> Values(const std::unordered_map<std::string, T*>& map)
{
    std::vector<T*> out;
    for (const auto& [key, value] : map)
        if (std::find(out.begin(), out.end(), value) == out.end())
            out.push_back(value);
    return out;
}

} // namespace

void ProvideResourceManagers(StateOwner& state, CoreParts& core, RenderParts& parts)
{
    // The newest ends first.
    state.Provide(StatePart::kResourceManagers, std::make_unique<CPEffectManager>(core, parts), parts,
                  &RenderParts::effects);
    state.Provide(StatePart::kResourceManagers, std::make_unique<CPTextureManager>(core, parts), parts,
                  &RenderParts::textures);
    // Materials come after effects and textures, so they end before the effects and texture blocks
    // they refer to.
    state.Provide(StatePart::kResourceManagers, std::make_unique<PMaterialManager>(core, parts), parts,
                  &RenderParts::materials);
    state.Provide(StatePart::kResourceManagers, std::make_unique<CPAnimationManager>(core.objects), parts,
                  &RenderParts::animations);
    // The description loader uses the others, so it ends before them.
    state.Provide(StatePart::kResourceManagers, std::make_unique<PRdfLoader>(core, parts), parts,
                  &RenderParts::models);
}

// ---------------------------------------------------------------------------

CPEffectManager::CPEffectManager(CoreParts& core, RenderParts& parts) : core_(core), parts_(parts)
{
    // The destructor releases pool only when it is non-null.
    D3DXCreateEffectPool(&pool);
}

CPEffectManager::~CPEffectManager()
{
    // Effects are deleted before the pool is released.
    DeleteAll(Values(effects_));
    effects_.clear();
    if (pool)
        pool->Release();
}

CPObjectRef CPEffectManager::GetEffect(const std::string& description)
{
    if (auto it = effects_.find(description); it != effects_.end())
        return it->second;
    auto effect = std::make_unique<CPEffect>(*this);
    // A failed load is not retried later. The fallback is filed under the requested description,
    // so every later request for that name returns the same fallback object, and each broken name
    // gets a fallback of its own.
    if (!effect->Load(description)) {
        effect = std::make_unique<CPEffect>(*this);
        effect->Load("error.fx");
    }
    CPEffect* kept = effect.release();
    effects_[description] = kept;
    return kept;
}

IDirect3DDevice9* CPEffectManager::Device() const
{
    return parts_.render ? parts_.render->device : nullptr;
}

void CPEffectManager::RemoveEffect(CPEffect* effect)
{
    std::erase_if(effects_, [effect](const auto& entry) { return entry.second == effect; });
    // When the effect going is the one firstShared names, firstShared and every pool handle are
    // cleared together.
    if (effect && firstShared == effect->effect) {
        firstShared = nullptr;
        std::fill(std::begin(poolHandles), std::end(poolHandles), nullptr);
    }
}

// ---------------------------------------------------------------------------

CPTextureManager::~CPTextureManager()
{
    // Blocks go first, while the textures they list still exist.
    DeleteAll(std::vector<CPTextureBlock*>(blocks_));
    blocks_.clear();
    // A "VIDEO" texture keeps its entry when destroyed; it goes with the map.
    DeleteAll(Values(textures_));
    textures_.clear();
}

CPObjectRef CPTextureManager::GetTexture(const std::string& description)
{
    if (auto it = textures_.find(description); it != textures_.end())
        return it->second;
    auto texture = std::make_unique<CPTexture>(*this);
    // Follows the same fallback rule as GetEffect, with "error.tga".
    if (!texture->Load(description)) {
        texture = std::make_unique<CPTexture>(*this);
        texture->Load("error.tga");
    }
    CPTexture* kept = texture.release();
    textures_[description] = kept;
    return kept;
}

CPObjectRef CPTextureManager::GetTextureBlock(const std::vector<std::string>& names)
{
    std::vector<CPObjectRef> refs;
    std::vector<CPTexture*> textures;
    refs.reserve(names.size());
    // Every named texture is loaded and filed before the search, even when an existing block
    // matches.
    for (const std::string& n : names) {
        refs.push_back(GetTexture(n));
        textures.push_back(refs.back().GetAs<CPTexture>());
    }
    // Blocks match only on the same texture objects in the same order, so {"a","b"} and {"b","a"}
    // give two blocks.
    for (CPTextureBlock* block : blocks_)
        if (block->Textures() == textures)
            return block;
    auto* block = new CPTextureBlock(*this, textures);
    blocks_.push_back(block);
    return block;
}

IDirect3DDevice9* CPTextureManager::Device() const
{
    return parts_.render ? parts_.render->device : nullptr;
}

void CPTextureManager::RemoveTexture(CPTexture* texture)
{
    // Every key naming the texture goes, so a texture filed under several names leaves no stale
    // entry.
    std::erase_if(textures_, [texture](const auto& entry) { return entry.second == texture; });
}

void CPTextureManager::RemoveBlock(CPTextureBlock* block)
{
    std::erase(blocks_, block);
}

// ---------------------------------------------------------------------------

PMaterialManager::~PMaterialManager()
{
    DeleteAll(materials_);
    materials_.clear();
}

CPObjectRef PMaterialManager::GetMaterial(int type, const std::string& effectDescription,
                                          const std::vector<std::string>& textureNames)
{
    // The effect and texture block are fetched, and made if new, before the search. Without a
    // manager the ref is empty and matches only materials made the same way.
    CPObjectRef effect = parts_.effects ? parts_.effects->GetEffect(effectDescription) : CPObjectRef();
    CPObjectRef block = parts_.textures ? parts_.textures->GetTextureBlock(textureNames) : CPObjectRef();
    // A linear search that compares the type and whether the effect and block refs are the same.
    for (CPMaterial* m : materials_)
        if (m->type == type && m->effect == effect && m->textureBlock == block)
            return m;
    auto* material = new CPMaterial(core_.objects, parts_.render, type, effect, block);
    materials_.push_back(material);
    return material;
}
