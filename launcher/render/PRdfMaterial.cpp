// Material sections of object descriptions, and the part-animation files
// their "animation" key names.
#include "PAnimatedObject.h"
#include "PCommand.h"
#include "PFileRefusals.h"
#include "PGlobals.h"
#include "PHostPath.h"
#include "PPartAnimation.h"
#include "PRdfLoader.h"
#include "PRender.h"
#include "PRenderObject.h"
#include "PResourceFile.h"
#include "PResourceManagers.h"
#include "PSprite.h"
#include "PStageModifier.h"
#include "PStringUtil.h"
#include "PTextFile.h"

#include <algorithm>
#include <limits>
#include <map>

namespace {

// Returns a pointer to the key's value inside the section, or nullptr when the key is absent.
// Callers can then tell a missing key from one with an empty value. The pointer stays usable only
// while the section is unchanged.
const std::string* Find(const PRdfLoader::Section& section, const char* key)
{
    auto it = section.find(key);
    return it == section.end() ? nullptr : &it->second;
}

// A missing key and an empty value both come back as an empty string. Callers that must tell them
// apart use Find instead.
std::string Value(const PRdfLoader::Section& section, const char* key)
{
    const std::string* v = Find(section, key);
    return v ? *v : std::string();
}

std::vector<std::string> Split(const std::string& text, const char* delimiter)
{
    return SplitTokens(text, delimiter);
}

// A loose file of exactly this name under the folder: a name holding "*" or
// "?" names only itself, and a name leaving the folder names nothing.
// Something there that is no readable file is named, not passed over.
bool LooseFileExists(GameFiles& files, const char* folder, const std::string& name)
{
    if (!IsDataFileNameSafe(name))
        return false;
    const std::string path = std::string(folder) + "\\" + name;
    if (IsRegularFile(HostPath(files, path)))
        return true;
    RefuseIfNotReadable(files, path);
    return false;
}

// The type and the option are summed in 64 bits so the sum cannot overflow, then clamped back to
// the 32-bit range. For example, type "2147483647" with option 1 gives 2147483648, which is
// clamped to INT32_MAX.
int32_t MaterialType(const std::string& type, int32_t option)
{
    const int64_t t = int64_t{ParseInt(type)} + option;
    return static_cast<int32_t>(
        std::clamp<int64_t>(t, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A key of a part-animation track: its time, then the first three columns of
// its matrix.
constexpr size_t kKeyFloats = 1 + 12;

// One track as read from the file, before anyone checks whether it can be played. keys and times
// run in parallel, so index k of each belongs to the same key.
struct TrackRecord {
    size_t at = 0; // where the track begins in its file
    std::string name;
    std::vector<D3DXMATRIX> keys;
    std::vector<float> times;
};

// A track count, then per track a name, a key count and the keys.
bool ReadTracks(ByteCursor& in, std::vector<TrackRecord>& out)
{
    int32_t tracks = 0;
    // Every track holds at least its name length and key count.
    if (!in.Count(tracks, 8))
        return false;
    // The records are sized before any is read. If a later read fails, the remaining records stay
    // default, but the caller drops the whole list when false comes back.
    out.resize(static_cast<size_t>(tracks));
    for (TrackRecord& t : out) {
        // The offset is taken before the name is read. A refusal can then point at the start of
        // the track rather than at its keys.
        t.at = in.Position();
        int32_t count = 0;
        // Each key is kKeyFloats floats, a time plus 3 columns of 4 rows, so 13 floats or 52
        // bytes. That size goes to Count as the least each counted key takes.
        if (!in.String(t.name) || !in.Count(count, kKeyFloats * sizeof(float)))
            return false;
        // Names are lower-cased here. AddPartAnimations looks tracks up by the target object's
        // name, so only matching lower-case object names find a track.
        ToLower(t.name);
        t.keys.resize(static_cast<size_t>(count));
        t.times.resize(static_cast<size_t>(count));
        for (int32_t k = 0; k < count; ++k) {
            in.Float(t.times[static_cast<size_t>(k)]);
            D3DXMATRIX& m = t.keys[static_cast<size_t>(k)];
            // The matrix starts as identity because only three columns are read. The fourth column
            // keeps its identity values.
            D3DXMatrixIdentity(&m);
            // The first three columns, each top to bottom.
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 4; ++r)
                    in.Float(m.m[r][c]);
        }
    }
    return true;
}

} // namespace

// Materials are applied before the switches. ApplyMaterials therefore reads the shadow flag as it
// stood before this section's "shadow" key. Vertex effects and static-buffer caching exclude each
// other: a section with "vertexeffect" never caches buffers, and a mesh that is already static is
// not cached again.
void PRdfLoader::ApplyMaterialBlock(CPGameObject& object, const Section& section, int32_t option)
{
    ApplyMaterials(object, section, option);
    ApplySwitches(object, section);
    auto* drawable = dynamic_cast<GameDrawable*>(object.GetRenderObject());
    auto* mesh = object.GetRenderType() == kRenderMesh ? dynamic_cast<CPRenderObject*>(drawable) : nullptr;
    if (const std::string* v = Find(section, "vertexeffect"))
        AddVertexEffects(object, *v);
    else if (mesh && !mesh->IsStatic())
        CacheStaticBuffers(object, *mesh);
    if (const std::string* v = Find(section, "animation"))
        AddPartAnimations(object, *v);
}

// A number key whose value is no whole number is named and left out.
const std::string* PRdfLoader::WholeValue(const CPGameObject& object, const Section& section, const char* key)
{
    // An absent key, an empty value and a whole number are all returned as they stand. Any other
    // value gives nullptr, so the caller skips that key. The refusal is recorded only when a
    // description file is being read.
    const std::string* v = Find(section, key);
    if (!v || v->empty() || IsWholeNumber(*v))
        return v;
    if (!description_.empty())
        RefuseFile(core_->files, description_,
                   std::string("a ") + key + " that is not a whole number in the section of " +
                       object.GetName());
    return nullptr;
}

// The material from the effect and textures (or the object's own shadow
// texture with the matching effect), and the shadow material.
void PRdfLoader::ApplyMaterials(CPGameObject& object, const Section& section, int32_t option)
{
    PMaterialManager* materials = parts_->materials;
    PRender* render = parts_->render;
    const int32_t renderType = object.GetRenderType();
    auto* drawable = dynamic_cast<GameDrawable*>(object.GetRenderObject());

    std::string effect = Value(section, "effectfile");
    // texturefile1 always fills the first slot, even as an empty string. Keys 2 to 4 are appended
    // only when present, so a texturefile3 without texturefile2 lands at index 1.
    std::vector<std::string> textures{Value(section, "texturefile1")};
    for (const char* key : {"texturefile2", "texturefile3", "texturefile4"})
        if (const std::string* t = Find(section, key))
            textures.push_back(*t);

    if (shadowTexturesOn) {
        const std::string texture = shadowTextureFolder + "\\" + object.GetName() + shadowTextureSuffix;
        if (LooseFileExists(core_->files, "Data\\Textures", texture)) {
            // The effect name loses its last three characters before the suffix is added. For
            // example, "holey.fx" becomes "holey" plus shadowEffectSuffix. An effect shorter than
            // three characters leaves only the suffix.
            const std::string shadowEffect =
                (effect.size() >= 3 ? effect.substr(0, effect.size() - 3) : std::string()) +
                shadowEffectSuffix;
            // The swap happens only when both the shadow texture and the shadow effect exist as
            // loose files. Otherwise the texture list and the effect stay as the section gave
            // them.
            if (LooseFileExists(core_->files, "Data\\Effects", shadowEffect)) {
                textures.push_back(texture);
                effect = shadowEffect;
            }
        }
    }

    CPObjectRef material;
    // The type goes through WholeValue, so a malformed type is refused and read as an empty
    // string. Without a material manager, material stays an empty reference, and that empty
    // reference is what a drawable receives.
    const std::string* type = WholeValue(object, section, "type");
    if (materials)
        material =
            materials->GetMaterial(MaterialType(type ? *type : std::string(), option), effect, textures);

    if (object.GetShadow()) {
        CPObjectRef shadow;
        // The comparison uses the effect after any shadow swap. A "holey.fx" that was replaced by
        // its shadow effect does not take this branch.
        if (effect == "holey.fx")
            shadow = materials ? materials->GetMaterial(16, "holey_shadow.fx", textures) : CPObjectRef();
        else if (render)
            shadow = render->GetShadowMaterial();
        object.SetShadowMaterial(shadow);
    }

    // Only mesh, animated and sprite render types receive the material. Others keep whatever they
    // had.
    if (drawable &&
        (renderType == kRenderMesh || renderType == kRenderAnimated || renderType == kRenderSprite))
        drawable->SetMaterial(material);
}

// The flags, the parameter, the fire look and the script object.
void PRdfLoader::ApplySwitches(CPGameObject& object, const Section& section)
{
    if (const std::string* v = WholeValue(object, section, "visible"))
        object.SetVisible(ParseInt(*v) != 0);
    if (const std::string* v = WholeValue(object, section, "shadow"))
        object.SetShadow(ParseInt(*v) != 0);
    if (const std::string* v = Find(section, "param"))
        object.SetParam(*v);
    if (const std::string* v = WholeValue(object, section, "collision"))
        object.SetCollision(ParseInt(*v) != 0);
    if (const std::string* v = WholeValue(object, section, "flametype"))
        object.SetFlameType(ParseInt(*v));

    // The fire look: the first texture's base name with "_fire.tga".
    const std::string firstTexture = Value(section, "texturefile1");
    // The base name runs to the first dot, and the whole name is used when there is none. For
    // example, "wall.tga" becomes "wall_fire.tga" and "a.b.tga" becomes "a_fire.tga". An absent
    // texturefile1 gives "_fire.tga".
    const std::string fire = firstTexture.substr(0, firstTexture.find('.')) + "_fire.tga";
    PMaterialManager* materials = parts_->materials;
    if (materials && LooseFileExists(core_->files, "Data\\Textures", fire))
        object.SetMaterial(materials->GetMaterial(20, "holey.fx", {fire}));

    if (const std::string* v = Find(section, "script"))
        if (CPCommandDispatcher* commands = core_->commands)
            object.SetScriptObject(commands->FindNamedObject(*v));
}

// The ";"-separated vertex effects ("name p1,p2,..."), each on the object's
// mesh, animated mesh or sprite; one that cannot be made is named.
void PRdfLoader::AddVertexEffects(CPGameObject& object, const std::string& list)
{
    const int32_t renderType = object.GetRenderType();
    auto* drawable = dynamic_cast<GameDrawable*>(object.GetRenderObject());
    auto* mesh = renderType == kRenderMesh ? dynamic_cast<CPRenderObject*>(drawable) : nullptr;
    for (const std::string& piece : Split(list, ";")) {
        const std::vector<std::string> words = Split(piece, " ");
        if (words.empty())
            continue;
        // Only the second word carries parameters, split at commas. Any words after it are
        // ignored.
        const std::vector<std::string> params =
            words.size() > 1 ? Split(words[1], ",") : std::vector<std::string>{};
        std::unique_ptr<CPStageModifier> created = CreateVertexEffect(words[0], params, core_->random);
        if (!created) {
            if (!description_.empty())
                RefuseFile(core_->files, description_,
                           "a vertex effect \"" + piece +
                               "\" that is not one of anim, flick, movingtex, fade and "
                               "environment with its numbers");
            continue;
        }
        // Meshes and animated meshes also have their pass mark cleared. Sprites take the effect
        // without that change.
        if (mesh) {
            mesh->AddVertexEffect(std::move(created));
            object.SetPassMark(false);
        } else if (auto* animated =
                       renderType == kRenderAnimated ? dynamic_cast<CPAnimatedObject*>(drawable) : nullptr) {
            animated->AddVertexEffect(std::move(created));
            object.SetPassMark(false);
        } else if (auto* sprite = renderType == kRenderSprite ? dynamic_cast<CPSprite*>(drawable) : nullptr) {
            sprite->AddVertexEffect(std::move(created));
        }
    }
}

// Unchanging geometry draws from buffers cached under the mesh file and node
// name; without buffers it keeps writing its own.
void PRdfLoader::CacheStaticBuffers(const CPGameObject& object, CPRenderObject& mesh)
{
    // The cache name is the current mesh file name joined directly to the node name, with no
    // separator. PRender lower-cases it as its key.
    mesh.SetStaticBufferName(currentMeshName + object.GetName());
    PRender* render = parts_->render;
    StaticBufferPair* buffers =
        render ? render->GetStaticBuffers(mesh.GetStaticBufferName(), mesh.GetVertexList().data(),
                                          mesh.GetIndexList().data(), mesh.GetVertexCount(),
                                          mesh.GetIndexCount())
               : nullptr;
    // Without a renderer, or when buffer creation fails, the mesh is left non-static and keeps its
    // own vertex data.
    if (buffers) {
        mesh.SetStaticBuffers(buffers);
        mesh.SetStatic(true);
    }
}

// The ";"-separated "name,file" keyframe animations: each object of the
// subtree that a track of the file names moves by a track of its own.
void PRdfLoader::AddPartAnimations(CPGameObject& object, const std::string& list)
{
    std::vector<CPObjectRef> subtree;
    // The subtree is collected once, before any piece is read, so every piece matches against the
    // same list of objects.
    object.CollectSubtree(subtree);
    for (const std::string& piece : Split(list, ";")) {
        const std::vector<std::string> fields = Split(piece, ",");
        const std::string name = fields.empty() ? std::string() : fields[0];
        PartAnimations tracks;
        // A piece without a file field passes an empty name. LoadPartAnimations then rejects it
        // through its name check, leaving tracks empty.
        LoadPartAnimations(core_->objects, core_->files, core_->clocks,
                           fields.size() > 1 ? fields[1] : std::string(), tracks);
        // Maps each track name to the track given to the first object of that name, within this
        // piece only.
        std::map<std::string, CPPartAnimation*> filed;
        for (const CPObjectRef& ref : subtree) {
            auto* target = ref.GetAs<CPGameObject>();
            auto it = target ? tracks.find(target->GetName()) : tracks.end();
            if (it == tracks.end())
                continue;
            std::unique_ptr<CPPartAnimation> track;
            // The first object a track names takes the loaded track itself. Later objects of the
            // same name find the moved-from null pointer and get a copy of the filed track.
            if (it->second) {
                track = std::move(it->second);
                filed[it->first] = track.get();
            } else {
                track = std::make_unique<CPPartAnimation>(core_->objects, core_->clocks);
                track->CopyFrom(CPObjectRef(filed[it->first]));
            }
            track->SetTarget(target);
            CPPartAnimation* t = track.get();
            // Ownership passes to the target through Adopt. The raw pointer taken before the move
            // is what registers the track under the piece's animation name.
            target->Adopt(std::move(track));
            target->AddAnimation(name, CPObjectRef(t));
        }
    }
}

void PRdfLoader::LoadPartAnimations(ObjectRecords& records, GameFiles& files, const EngineClocks& clocks,
                                    const std::string& file, PartAnimations& out)
{
    // A rejected file name, or a file that fails to load, leaves out untouched and records no
    // refusal.
    if (!IsDataFileNameSafe(file))
        return;
    CPResourceFile f(files, "Data\\Animations\\" + file, false);
    if (f.Load() == PD_S_OK)
        ReadPartAnimations(records, clocks, f, out, "Data\\Animations\\" + file);
}

void PRdfLoader::ReadPartAnimations(ObjectRecords& records, const EngineClocks& clocks, CPResourceFile& f,
                                    PartAnimations& out, const std::string& path)
{
    // The read works on a copy of the cursor. The copy is written back only after every track was
    // read, so a damaged file leaves the file's cursor where it was.
    ByteCursor in = f.Cursor();
    std::vector<TrackRecord> tracks;
    if (!ReadTracks(in, tracks)) {
        if (!path.empty())
            RefuseFileWhereStopped(f.Files(), path, "damaged part-animation file: a count runs past the file",
                                   in);
        return;
    }
    f.Cursor() = in;
    for (TrackRecord& t : tracks) {
        // An unplayable track is refused at its own offset and skipped, while the file's other
        // tracks still load.
        if (!CPPartAnimation::KeysArePlayable(t.keys.size(), t.times)) {
            if (!path.empty())
                RefuseFileAt(f.Files(), path,
                             "a track with fewer than 3 keys or a step that is not a positive time", t.at);
            continue;
        }
        auto track = std::make_unique<CPPartAnimation>(records, clocks);
        track->SetKeys(t.keys, t.times);
        // A later track with the same lower-cased name replaces an earlier one in out.
        out[t.name] = std::move(track);
    }
}
