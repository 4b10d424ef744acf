#pragma once
// Object descriptions (".rdf" under "Data\Meshes") and the mesh files they
// name, turned into trees of game objects: meshes, animated meshes, sprites,
// lights, particle systems and level-of-detail versions, each node dressed by
// the material section of its name.
#include "PGameObject.h"
#include "PMeshFile.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct CoreParts;
struct GameFiles;
struct EngineClocks;
struct RenderParts;
class CPPartAnimation;
class CPRenderObject;
class CPResourceFile;

class PRdfLoader {
  public:
    // Material sections: section name -> key -> value, all lower case.
    using Section = std::unordered_map<std::string, std::string>;
    using Sections = std::unordered_map<std::string, Section>;
    using PartAnimations = std::map<std::string, std::unique_ptr<CPPartAnimation>>;

    // Descriptions nested through level-of-detail lines beyond this depth,
    // or naming one that is being loaded further up (itself, or a cycle),
    // count as missing and give no object.
    static constexpr size_t kMaxNestedLoads = 8;
    // Mesh files whose nodes nest deeper are refused.
    static constexpr int kMaxNodeDepth = kMaxMeshNodeDepth;

    using MeshKind = ::MeshKind;

    // A loader whose objects live in the state of the parts and take their
    // materials, vertex animations, static buffers, particle registry and
    // script objects from them. The animated-mesh file being read is the
    // render parts' animationFile: the key of each vertex animation is the
    // node name, "&" and that file.
    PRdfLoader(CoreParts& core, RenderParts& parts) : core_(&core), parts_(&parts) {}

    // The tree the description builds, its root first in its own instance
    // list; the caller owns it. A missing description is replaced by
    // "wrong.rdf" (once); when that is missing too, or the mesh file cannot
    // be read, the result is null. option is added to the type of every
    // material the description's material sections make.
    std::unique_ptr<CPGameObject> Load(const std::string& name, int32_t option);

    // The node builders: each makes the node of a record that ReadMeshFile
    // (PMeshFile.h) read, with its subtree, taking the record's geometry and
    // vertex animation.
    std::unique_ptr<CPGameObject> BuildMeshNode(MeshNodeRecord& node, const Sections& sections,
                                                int32_t option);
    std::unique_ptr<CPGameObject> BuildP3dNode(MeshNodeRecord& node, const Sections& sections,
                                               int32_t option);
    std::unique_ptr<CPGameObject> BuildAnimatedNode(MeshNodeRecord& node, const Sections& sections,
                                                    int32_t option, const std::string& animationName);
    // Adds the vertex animations of a later animated-mesh file, from its root
    // record on (whose own name is not matched), to the tree the first one
    // built; `in` is the cursor the file was read with. False when the record
    // holds a child the tree lacks: the nodes before it keep their animation
    // and the cursor stops where the child's name field ends, with why.
    bool AddNodeAnimation(CPGameObject* object, MeshNodeRecord& node, const std::string& animationName,
                          ByteCursor& in);

    // Dresses a node, sprite or particle object by its material section:
    // material and shadow material, flags, fire material, script object,
    // vertex effects or static buffers, and keyframe animations.
    void ApplyMaterialBlock(CPGameObject& object, const Section& section, int32_t option);
    // The tracks of a part-animation file under "Data\Animations", by
    // lower-cased track name. A file that cannot be read, or whose counts do
    // not fit its bytes, adds nothing; a track that could not make a pass
    // (fewer than 3 keys, a step that is not a positive time) is left out.
    // The tracks live in the records and step by the frame time of the clocks.
    static void LoadPartAnimations(ObjectRecords& records, GameFiles& files, const EngineClocks& clocks,
                                   const std::string& file, PartAnimations& out);
    // The same from a reader at the start of such data; with a path, a file
    // whose counts do not fit and a track left out are named as refused.
    static void ReadPartAnimations(ObjectRecords& records, const EngineClocks& clocks, CPResourceFile& file,
                                   PartAnimations& out, const std::string& path = {});

    void SetShadowTexturesOn(bool on) { shadowTexturesOn = on ? 1 : 0; }

    // Written into the diffuse colour of every vertex the mesh readers load.
    uint32_t vertexColour = 0xFFFFFFFF;
    // Lower-cased mesh file of the description being loaded; the first part
    // of the names static buffers are cached under.
    std::string currentMeshName;
    std::string shadowTextureFolder;
    std::string shadowTextureSuffix;
    std::string shadowEffectSuffix;
    int32_t shadowTexturesOn = 0;

  private:
    CoreParts* core_;
    RenderParts* parts_;

    // The steps of ApplyMaterialBlock.
    const std::string* WholeValue(const CPGameObject& object, const Section& section, const char* key);
    void ApplyMaterials(CPGameObject& object, const Section& section, int32_t option);
    void ApplySwitches(CPGameObject& object, const Section& section);
    void AddVertexEffects(CPGameObject& object, const std::string& list);
    void CacheStaticBuffers(const CPGameObject& object, CPRenderObject& mesh);
    void AddPartAnimations(CPGameObject& object, const std::string& list);

    // A description file and the tree it builds, in the steps of its kind:
    // an animated mesh, an empty root, or a mesh file with its line keys,
    // lights and particle systems; sprites and lower-detail versions on all.
    struct Description;
    enum class Kind { kAnim, kEmpty, kMesh };
    struct Build;
    static Description Parse(const char* text, size_t size);
    std::unique_ptr<CPGameObject> LoadDescription(const std::string& name, int32_t option,
                                                  bool replaceMissing);
    std::unique_ptr<CPGameObject> ReadAnimatedMeshes(const Build& b);
    std::unique_ptr<CPGameObject> ReadMesh(const Build& b);
    void AddLineKeys(const Build& b, CPGameObject& root);
    void AddSprites(const Build& b, CPGameObject* root);
    void AddLights(const Build& b, CPGameObject* root);
    void AddVersions(const Build& b, CPGameObject* root);
    void AddParticles(const Build& b, CPGameObject* root);

    std::vector<std::string> loading_; // the descriptions being loaded, outermost first
    // The lower-detail versions built so far under the outermost load, by
    // file (null: one that gave no object). A file named again is the same
    // version: each is read and built once however many lines name it.
    std::map<std::string, CPGameObject*> versions_;
    std::string description_; // engine path of the description being built
};

// The program's one description loader, of the process's context (filed
// there as its models).

// Whether a file name taken from data stays inside the folder it is looked up
// in: not empty, not absolute, no drive, no "..", no zero byte.
bool IsDataFileNameSafe(const std::string& name);
