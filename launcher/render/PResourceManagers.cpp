#include "PResourceManagers.h"

#include "PAnimation.h"
#include "PProcessState.h"

#include <algorithm>
#include <memory>

namespace {

CPEffectManager* g_effects = nullptr;
CPTextureManager* g_textures = nullptr;
PMaterialManager* g_materials = nullptr;
const StateReset kResourceManagersReset(StatePart::kResourceManagers, DestroyResourceManagers);

// Deletes each object listed; each destructor takes its own entry out, so the
// list is copied first.
template <class T> void DeleteAll(const std::vector<T*>& objects)
{
    for (T* object : objects)
        delete object;
}

template <class T> std::vector<T*> Values(const std::unordered_map<std::string, T*>& map)
{
    std::vector<T*> out;
    for (const auto& [key, value] : map)
        if (std::find(out.begin(), out.end(), value) == out.end())
            out.push_back(value);
    return out;
}

} // namespace

CPEffectManager* GetEffectManager()
{
    return g_effects;
}
CPTextureManager* GetTextureManager()
{
    return g_textures;
}
PMaterialManager* GetMaterialManager()
{
    return g_materials;
}

void CreateResourceManagers()
{
    DestroyResourceManagers();
    g_effects = new CPEffectManager;
    g_textures = new CPTextureManager;
    g_materials = new PMaterialManager;
    CreateAnimationManager();
}

void DestroyResourceManagers()
{
    DestroyAnimationManager();
    // Materials hold blocks and effects, blocks hold textures.
    delete g_materials;
    g_materials = nullptr;
    delete g_textures;
    g_textures = nullptr;
    delete g_effects;
    g_effects = nullptr;
}

// ---------------------------------------------------------------------------

CPEffectManager::CPEffectManager()
{
    D3DXCreateEffectPool(&pool);
}

CPEffectManager::~CPEffectManager()
{
    DeleteAll(Values(effects_));
    effects_.clear();
    if (pool)
        pool->Release();
}

CPObjectRef CPEffectManager::GetEffect(const std::string& description)
{
    if (auto it = effects_.find(description); it != effects_.end())
        return it->second;
    auto effect = std::make_unique<CPEffect>();
    if (!effect->Load(description)) {
        effect = std::make_unique<CPEffect>();
        effect->Load("error.fx");
    }
    CPEffect* kept = effect.release();
    effects_[description] = kept;
    return kept;
}

void CPEffectManager::RemoveEffect(CPEffect* effect)
{
    std::erase_if(effects_, [effect](const auto& entry) { return entry.second == effect; });
    if (effect && firstShared == effect->effect) {
        firstShared = nullptr;
        std::fill(std::begin(poolHandles), std::end(poolHandles), nullptr);
    }
}

// ---------------------------------------------------------------------------

CPTextureManager::~CPTextureManager()
{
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
    auto texture = std::make_unique<CPTexture>();
    if (!texture->Load(description)) {
        texture = std::make_unique<CPTexture>();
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
    for (const std::string& n : names) {
        refs.push_back(GetTexture(n));
        textures.push_back(refs.back().GetAs<CPTexture>());
    }
    for (CPTextureBlock* block : blocks_)
        if (block->Textures() == textures)
            return block;
    auto* block = new CPTextureBlock(textures);
    blocks_.push_back(block);
    return block;
}

void CPTextureManager::RemoveTexture(CPTexture* texture)
{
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
    CPObjectRef effect =
        GetEffectManager() ? GetEffectManager()->GetEffect(effectDescription) : CPObjectRef();
    CPObjectRef block =
        GetTextureManager() ? GetTextureManager()->GetTextureBlock(textureNames) : CPObjectRef();
    for (CPMaterial* m : materials_)
        if (m->type == type && m->effect == effect && m->textureBlock == block)
            return m;
    auto* material = new CPMaterial(type, effect, block);
    materials_.push_back(material);
    return material;
}
