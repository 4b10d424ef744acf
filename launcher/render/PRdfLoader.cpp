#include "PRdfLoader.h"
#include "PFileRefusals.h"

#include "PCoreParts.h"
#include "PParticleSystem.h"
#include "PRenderObject.h"
#include "PResourceFile.h"
#include "PSprite.h"
#include "PStringUtil.h"
#include "PTextFile.h"

#include <algorithm>
#include <cstdio>

bool IsDataFileNameSafe(const std::string& name)
{
    return !name.empty() && name[0] != '\\' && name[0] != '/' && name.find(':') == std::string::npos &&
           name.find('\0') == std::string::npos && name.find("..") == std::string::npos;
}

namespace {

} // namespace

// What a description says besides its object line, in file order.
struct PRdfLoader::Description {
    std::string objectLine;
    int32_t objectLineNumber = 0; // 0: the file has no line
    std::vector<std::string> sprites, lods, lights, linePoints, psystems;
    // Where each sprite, light, line point and particle line is, and the
    // line colour.
    std::vector<int32_t> spriteLines, lightLines, linePointLines, psystemLines;
    int32_t lineColourLine = 0;
    int32_t descriptionLine = 0;
    int32_t unkeyedLine = 0; // the first line after the object line that is not "key = value"
    std::string lineColour, descriptionName, shadowTextures;
    PRdfLoader::Sections sections;
};

// One description being built: its name and engine path, the material type
// option, what it says, and its kind.
struct PRdfLoader::Build {
    const std::string& name;
    const std::string& path;
    int32_t option;
    const Description& d;
    Kind kind;
};

namespace {

std::vector<std::string> Fields(const std::string& text, const char* delimiter)
{
    return SplitTokens(text, delimiter);
}

// The field at index, or "" when the line has fewer.
const std::string& Field(const std::vector<std::string>& fields, size_t index)
{
    static const std::string kNone;
    return index < fields.size() ? fields[index] : kNone;
}

float Number(const std::vector<std::string>& fields, size_t index)
{
    return ParseFloat(Field(fields, index));
}

D3DXVECTOR3 Point(const std::vector<std::string>& fields, size_t first)
{
    return D3DXVECTOR3(Number(fields, first), Number(fields, first + 1), Number(fields, first + 2));
}

} // namespace

PRdfLoader::Description PRdfLoader::Parse(const char* text, size_t size)
{
    Description d;
    CPTextFile file(text, size);
    std::string line;
    if (!file.GetLine(line))
        return d;
    d.objectLine = Field(Fields(line, "="), 1);
    d.objectLineNumber = file.GetLineNumber();

    PRdfLoader::Section* section = nullptr;
    while (file.GetLine(line)) {
        if (file.GetLineKind() == 0) {
            section = &d.sections[ToLower(line)];
            continue;
        }
        if (line.find('=') == std::string::npos && d.unkeyedLine == 0)
            d.unkeyedLine = file.GetLineNumber();
        const std::vector<std::string> kv = Fields(line, "=");
        std::string key = Field(kv, 0);
        std::string value = Field(kv, 1);
        ToLower(key);
        ToLower(value);
        if (key == "sprite") {
            d.sprites.push_back(value);
            d.spriteLines.push_back(file.GetLineNumber());
        } else if (key == "lod") {
            d.lods.push_back(value);
        } else if (key == "light") {
            d.lights.push_back(value);
            d.lightLines.push_back(file.GetLineNumber());
        } else if (key == "linekeypoint") {
            d.linePoints.push_back(value);
            d.linePointLines.push_back(file.GetLineNumber());
        } else if (key == "psystem") {
            d.psystems.push_back(value);
            d.psystemLines.push_back(file.GetLineNumber());
        } else if (key == "linecolor") {
            d.lineColour = value;
            d.lineColourLine = file.GetLineNumber();
        } else if (key == "description") {
            d.descriptionName = value;
            d.descriptionLine = file.GetLineNumber();
        } else if (key == "shadowtextures") {
            d.shadowTextures = value;
        } else if (section) {
            (*section)[key] = value;
        }
    }
    return d;
}

namespace {

const PRdfLoader::Section& SectionOf(const PRdfLoader::Sections& sections, const std::string& name)
{
    static const PRdfLoader::Section kEmpty;
    auto it = sections.find(name);
    return it == sections.end() ? kEmpty : it->second;
}

CPGameObject* Found(const CPObjectRef& ref)
{
    return ref.GetAs<CPGameObject>();
}

// Hands the entry to its parent; a null parent drops it.
void Attach(CPGameObject* parent, std::unique_ptr<CPGameObject> entry)
{
    if (!parent)
        return;
    CPGameObject* e = entry.get();
    parent->Adopt(std::move(entry));
    parent->AddChild(CPObjectRef(e));
}

// Whether the fields from first to last (inclusive) that the line gives are
// finite numbers; a field left out or empty reads as 0.
bool FiniteFields(const std::vector<std::string>& fields, size_t first, size_t last)
{
    for (size_t i = first; i <= last; ++i)
        if (!Field(fields, i).empty() && !IsFiniteNumber(Field(fields, i)))
            return false;
    return true;
}

size_t LineAt(int32_t number)
{
    return number > 0 ? static_cast<size_t>(number) : 0;
}

// Restores a value when the scope ends.
template <typename T> class Restore {
  public:
    explicit Restore(T& slot) : slot_(slot), saved_(slot) {}
    ~Restore() { slot_ = saved_; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

  private:
    T& slot_;
    T saved_;
};

} // namespace

std::unique_ptr<CPGameObject> PRdfLoader::Load(const std::string& name, int32_t option)
{
    // A description already being loaded further up names itself through
    // its lower-detail versions: like one nested too deep, it counts as
    // missing, and nothing replaces it.
    std::string key = name;
    ToLower(key);
    if (loading_.size() >= kMaxNestedLoads ||
        std::find(loading_.begin(), loading_.end(), key) != loading_.end())
        return nullptr;
    loading_.push_back(key);
    std::unique_ptr<CPGameObject> root = LoadDescription(name, option, true);
    loading_.pop_back();
    if (loading_.empty())
        versions_.clear();
    return root;
}

std::unique_ptr<CPGameObject> PRdfLoader::LoadDescription(const std::string& name, int32_t option,
                                                          bool replaceMissing)
{
    CPResourceFile file(core_->files, "Data\\Meshes\\" + name, false);
    if (!IsDataFileNameSafe(name) || file.Load() != PD_S_OK) {
        if (IsDataFileNameSafe(name))
            NoteMissingFile(core_->files, "Data\\Meshes\\" + name);
        shadowTexturesOn = 0;
        return replaceMissing ? LoadDescription("wrong.rdf", option, false) : nullptr;
    }
    const Description d = Parse(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    const std::string path = "Data\\Meshes\\" + name;
    const Restore<std::string> outer(description_);
    description_ = path;
    if (!d.shadowTextures.empty()) {
        const std::vector<std::string> f = Fields(d.shadowTextures, ",");
        shadowTextureFolder = Field(f, 0);
        shadowTextureSuffix = Field(f, 1);
        shadowEffectSuffix = Field(f, 2);
        shadowTexturesOn = 1;
    }

    const std::vector<std::string> tokens = Fields(d.objectLine, ";");
    const Kind kind = !tokens.empty() && tokens[0] == "anim" ? Kind::kAnim
                      : d.objectLine == "empty"              ? Kind::kEmpty
                                                             : Kind::kMesh;
    const Build b{name, path, option, d, kind};
    std::unique_ptr<CPGameObject> root;
    if (kind == Kind::kAnim) {
        root = ReadAnimatedMeshes(b);
        AddVersions(b, root.get());
        AddSprites(b, root.get());
    } else if (kind == Kind::kEmpty) {
        root = std::make_unique<CPGameObject>(core_->objects, "empty");
        root->SetRenderObject(nullptr, kRenderNone);
        AddSprites(b, root.get());
    } else {
        root = ReadMesh(b);
        if (root)
            AddLineKeys(b, *root);
        AddSprites(b, root.get());
        AddLights(b, root.get());
        AddVersions(b, root.get());
        AddParticles(b, root.get());
    }
    // A line cut short or written over reads as a key without a value: the
    // description is named, and built from the rest.
    if (d.unkeyedLine != 0)
        RefuseFileAtLine(core_->files, path, "a line that is not key = value", LineAt(d.unkeyedLine));
    if (root && !d.descriptionName.empty()) {
        root->SetDescriptionName(d.descriptionName);
        // A description file that is there but does not read is named itself.
        if (!root->LoadDescription(core_->files) &&
            root->GetDescription().ErrorId() == TiXmlBase::TIXML_ERROR_OPENING_FILE)
            RefuseFileAtLine(core_->files, path,
                             "the description file " + d.descriptionName + " it names is not there",
                             LineAt(d.descriptionLine));
    }
    shadowTexturesOn = 0;
    return root;
}

// The animated meshes of the object line ("anim;name,file;..."): the first
// file that reads builds the tree, each later one adds its animation to the
// same nodes.
std::unique_ptr<CPGameObject> PRdfLoader::ReadAnimatedMeshes(const Build& b)
{
    const std::vector<std::string> tokens = Fields(b.d.objectLine, ";");
    std::unique_ptr<CPGameObject> root;
    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::vector<std::string> f = Fields(tokens[i], ",");
        const std::string& animationName = Field(f, 0);
        parts_->animationFile = Field(f, 1);
        CPResourceFile mesh(core_->files, "Data\\Meshes\\" + parts_->animationFile, false);
        if (!IsDataFileNameSafe(parts_->animationFile) || mesh.Load() != PD_S_OK)
            continue;
        // A later file must hold the nodes of the first, in its order.
        const std::string meshPath = "Data\\Meshes\\" + parts_->animationFile;
        ByteCursor in(mesh.GetData(), mesh.GetSize());
        MeshFileRecord file;
        if (!ReadMeshFile(in, MeshKind::kAnimated, file)) {
            RefuseFileWhereStopped(core_->files, meshPath, "damaged animated mesh file", in);
            continue;
        }
        // The root's own name is not matched.
        MeshNodeRecord& first = file.nodes.front();
        if (!root) {
            root = BuildAnimatedNode(first, b.d.sections, b.option, animationName);
            root->SetSourceName(b.name);
        } else if (!AddNodeAnimation(root.get(), first, animationName, in)) {
            RefuseFileWhereStopped(core_->files, meshPath, "", in);
        }
        root->UpdateTransform();
    }
    if (!root)
        RefuseFileAtLine(core_->files, b.path, "no animated mesh file of its animation list could be read",
                         LineAt(b.d.objectLineNumber));
    return root;
}

// The mesh file the object line names (a ".p3d" one in its own layout): one
// node is the root, several hang under an empty root of the description's
// name. A description whose line names no mesh file that is there is
// refused; a damaged mesh file is named itself.
std::unique_ptr<CPGameObject> PRdfLoader::ReadMesh(const Build& b)
{
    const Description& d = b.d;
    const size_t objectLine = LineAt(d.objectLineNumber);
    std::string lower = d.objectLine;
    ToLower(lower);
    const bool p3d = lower.size() >= 3 && lower.compare(lower.size() - 3, 3, "p3d") == 0;
    currentMeshName = lower;
    CPResourceFile mesh(core_->files, "Data\\Meshes\\" + d.objectLine, false);
    const MeshKind meshKind = p3d ? MeshKind::kP3d : MeshKind::kPlain;
    const bool loaded = IsDataFileNameSafe(d.objectLine) && mesh.Load() == PD_S_OK;
    ByteCursor in(mesh.GetData(), mesh.GetSize());
    MeshFileRecord file;
    const bool whole = loaded && ReadMeshFile(in, meshKind, file);
    if (loaded && !whole)
        RefuseFileWhereStopped(core_->files, "Data\\Meshes\\" + d.objectLine,
                               p3d ? "damaged p3d mesh file" : "damaged mesh file", in);
    if (d.objectLineNumber == 0)
        RefuseFile(core_->files, b.path, "no object line");
    else if (d.objectLine.empty())
        RefuseFileAtLine(core_->files, b.path, "an object line without \"object=<mesh file>\"", objectLine);
    else if (!IsDataFileNameSafe(d.objectLine))
        RefuseFileAtLine(core_->files, b.path, "an object line naming a file outside the meshes folder",
                         objectLine);
    else if (!loaded)
        RefuseFileAtLine(core_->files, b.path, "the mesh file " + d.objectLine + " it names is not there",
                         objectLine);
    if (!whole)
        return nullptr;
    auto buildNode = [&](MeshNodeRecord& node) {
        return p3d ? BuildP3dNode(node, d.sections, b.option) : BuildMeshNode(node, d.sections, b.option);
    };
    std::unique_ptr<CPGameObject> root;
    if (file.nodeCount == 1) {
        root = buildNode(file.nodes.front());
    } else {
        root = std::make_unique<CPGameObject>(core_->objects, b.name);
        root->SetRenderObject(nullptr, kRenderNone);
        for (MeshNodeRecord& node : file.nodes)
            Attach(root.get(), buildNode(node));
    }
    root->SetSourceName(b.name);
    // A named-matrix block may follow the nodes; nothing uses it.
    root->UpdateTransform();
    return root;
}

// The line key points and the line colour of a mesh description.
void PRdfLoader::AddLineKeys(const Build& b, CPGameObject& root)
{
    const Description& d = b.d;
    for (size_t i = 0; i < d.linePoints.size(); ++i) {
        const std::vector<std::string> f = Fields(d.linePoints[i], ",");
        if (FiniteFields(f, 0, 2))
            root.GetLinePoints().push_back(Point(f, 0));
        else
            RefuseFileAtLine(core_->files, b.path, "a line key point that is not a finite point",
                             LineAt(d.linePointLines[i]));
    }
    if (!d.lineColour.empty()) {
        unsigned int colour = 0;
        if (std::sscanf(d.lineColour.c_str(), "%x", &colour) == 1)
            root.SetLineColour(colour);
        else
            RefuseFileAtLine(core_->files, b.path, "a line colour that is not a hexadecimal number",
                             LineAt(d.lineColourLine));
    }
}

// Sprites: six fields in an animated description, ten otherwise. A sprite
// hangs under its parent node; in a mesh description one whose parent is not
// found hangs under the root.
void PRdfLoader::AddSprites(const Build& b, CPGameObject* root)
{
    for (size_t i = 0; i < b.d.sprites.size(); ++i) {
        const std::vector<std::string> f = Fields(b.d.sprites[i], ",");
        // Place and size, and the colour where one is given.
        if (!FiniteFields(f, 1, 4) || (b.kind != Kind::kAnim && !FiniteFields(f, 6, 9))) {
            RefuseFileAtLine(core_->files, b.path,
                             "a sprite place, size or colour that is not a finite number",
                             LineAt(b.d.spriteLines[i]));
            continue;
        }
        const std::string& spriteName = Field(f, 0);
        const std::string& parent = Field(f, 5);
        const float size = Number(f, 4);
        auto object = std::make_unique<CPGameObject>(core_->objects, spriteName);
        auto sprite = std::make_unique<CPSprite>(size, *core_, *parts_);
        sprite->SetOwner(object.get());
        if (b.kind != Kind::kAnim && !Field(f, 9).empty())
            sprite->SetColor(Number(f, 6), Number(f, 7), Number(f, 8), Number(f, 9));
        object->SetRenderObject(std::move(sprite), kRenderSprite);
        object->SetBoundingBox(CPBoundingBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(size, size, size)));
        object->SetShadow(false);
        if (b.kind != Kind::kEmpty)
            object->SetPassMark(false);
        object->SetPosition(Point(f, 1));
        ApplyMaterialBlock(*object, SectionOf(b.d.sections, spriteName), b.option);

        CPGameObject* to = nullptr;
        if (root) {
            if (parent.empty())
                to = root;
            else if (b.kind == Kind::kAnim)
                to = parent == root->GetName() ? root : Found(root->FindChild(parent));
            else if (CPGameObject* found = Found(root->FindChild(parent)))
                to = found;
            else
                to = root;
        }
        Attach(to, std::move(object));
    }
}

// Point lights under their parent nodes.
void PRdfLoader::AddLights(const Build& b, CPGameObject* root)
{
    for (size_t i = 0; i < b.d.lights.size(); ++i) {
        const std::vector<std::string> f = Fields(b.d.lights[i], ",");
        if (!FiniteFields(f, 3, 10)) {
            RefuseFileAtLine(core_->files, b.path,
                             "a light place, colour, attenuation or range that is not a finite number",
                             LineAt(b.d.lightLines[i]));
            continue;
        }
        const std::string& parent = Field(f, 1);
        auto object = std::make_unique<CPGameObject>(core_->objects, Field(f, 0));
        auto light = std::make_unique<CPLight>(core_->objects);
        light->SetOwner(object.get());
        D3DLIGHT9& r = light->record;
        r.Type = D3DLIGHT_POINT;
        for (D3DCOLORVALUE* c : {&r.Diffuse, &r.Specular, &r.Ambient}) {
            c->r = Number(f, 6);
            c->g = Number(f, 7);
            c->b = Number(f, 8);
        }
        r.Range = Number(f, 10);
        r.Attenuation0 = 0.0f;
        r.Attenuation1 = Number(f, 9);
        r.Attenuation2 = 0.0f;
        object->SetRenderObject(std::move(light), kRenderLight);
        object->SetShadow(false);
        object->SetBoundingBox(CPBoundingBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(r.Range, r.Range, r.Range)));
        object->SetPosition(Point(f, 3));
        CPGameObject* to = nullptr;
        if (root)
            to = parent == root->GetName() ? root : Found(root->FindChild(parent));
        Attach(to, std::move(object));
    }
}

// The root first in its own instance list, then the lower-detail versions
// with their distances ("null" for none).
void PRdfLoader::AddVersions(const Build& b, CPGameObject* root)
{
    if (!root)
        return;
    root->AddInstance(CPObjectRef(root), 0);
    for (const std::string& line : b.d.lods) {
        const std::vector<std::string> f = Fields(line, ",");
        const std::string& file = Field(f, 0);
        const auto built = versions_.find(file);
        if (file == "null" || built != versions_.end()) {
            root->AddInstance(CPObjectRef(file == "null" ? nullptr : built->second), ParseInt(Field(f, 1)));
            continue;
        }
        std::unique_ptr<CPGameObject> version = Load(file, b.option);
        versions_[file] = version.get();
        root->AddInstance(CPObjectRef(version.get()), ParseInt(Field(f, 1)));
        root->Adopt(std::move(version));
    }
}

// Particle systems: built by the particle side from the fields (snow stays
// out while the weather is off), attached here.
void PRdfLoader::AddParticles(const Build& b, CPGameObject* root)
{
    for (size_t i = 0; i < b.d.psystems.size(); ++i) {
        const std::vector<std::string> f = Fields(b.d.psystems[i], ",");
        // Its place and emission interval (without one it emits nothing).
        if (!FiniteFields(f, 2, 5)) {
            RefuseFileAtLine(core_->files, b.path,
                             "a particle system place or interval that is not a finite number",
                             LineAt(b.d.psystemLines[i]));
            continue;
        }
        std::unique_ptr<CPGameObject> object = MakeParticleObject(*core_, f, parts_->particles);
        if (!object)
            continue;
        const std::string& parent = Field(f, 1);
        CPGameObject* to = nullptr;
        if (root)
            to = parent == root->GetName() ? root : Found(root->GetChild(parent));
        Attach(to, std::move(object));
    }
}
