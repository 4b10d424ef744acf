#include "PRdfLoader.h"
#include "PFileRefusals.h"

#include "PParticleSystem.h"
#include "PRenderObject.h"
#include "PResourceFile.h"
#include "PSprite.h"
#include "PStringUtil.h"
#include "PTextFile.h"

#include <algorithm>
#include <cstdio>

std::string CurrentAnimationFile;

PRdfLoader& GetRdfLoader()
{
    static PRdfLoader loader;
    return loader;
}

bool IsDataFileNameSafe(const std::string& name)
{
    return !name.empty() && name[0] != '\\' && name[0] != '/' && name.find(':') == std::string::npos &&
           name.find('\0') == std::string::npos && name.find("..") == std::string::npos;
}

namespace {

// What a description says besides its object line, in file order.
struct Description {
    std::string objectLine;
    int32_t objectLineNumber = 0; // 0: the file has no line
    std::vector<std::string> sprites, lods, lights, linePoints, psystems;
    // Where each sprite, light, line point and particle line is, and the
    // line colour.
    std::vector<int32_t> spriteLines, lightLines, linePointLines, psystemLines;
    int32_t lineColourLine = 0;
    std::string lineColour, descriptionName, shadowTextures;
    PRdfLoader::Sections sections;
};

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

Description Parse(const char* text, size_t size)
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
        } else if (key == "shadowtextures") {
            d.shadowTextures = value;
        } else if (section) {
            (*section)[key] = value;
        }
    }
    return d;
}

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

enum class Kind { kAnim, kEmpty, kMesh };

// Whether the fields from first to last (inclusive) that the line gives are
// finite numbers; a field left out or empty reads as 0.
bool FiniteFields(const std::vector<std::string>& fields, size_t first, size_t last)
{
    for (size_t i = first; i <= last; ++i)
        if (!Field(fields, i).empty() && !IsFiniteNumber(Field(fields, i)))
            return false;
    return true;
}

// A damaged mesh file's reason, with what was wrong where the check says.
std::string Damaged(const char* kind, const char* fault)
{
    return fault ? std::string(kind) + ": " + fault : std::string(kind);
}

size_t LineAt(int32_t number)
{
    return number > 0 ? static_cast<size_t>(number) : 0;
}

// Restores a value when the scope ends.
template <typename T>
class Restore {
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
    return root;
}

std::unique_ptr<CPGameObject> PRdfLoader::LoadDescription(const std::string& name, int32_t option,
                                                          bool replaceMissing)
{
    CPResourceFile file("Data\\Meshes\\" + name, false);
    if (!IsDataFileNameSafe(name) || file.Load() != PD_S_OK) {
        shadowTexturesOn = 0;
        return replaceMissing ? LoadDescription("wrong.rdf", option, false) : nullptr;
    }
    const Description d = Parse(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    const std::string path = "Data\\Meshes\\" + name;
    const Restore<std::string> outer(description_);
    description_ = path;
    const size_t objectLine = LineAt(d.objectLineNumber);

    if (!d.shadowTextures.empty()) {
        const std::vector<std::string> f = Fields(d.shadowTextures, ",");
        shadowTextureFolder = Field(f, 0);
        shadowTextureSuffix = Field(f, 1);
        shadowEffectSuffix = Field(f, 2);
        shadowTexturesOn = 1;
    }

    const std::vector<std::string> tokens = Fields(d.objectLine, ";");
    const Kind kind = !tokens.empty() && tokens[0] == "anim" ? Kind::kAnim
                      : d.objectLine == "empty"                    ? Kind::kEmpty
                                                             : Kind::kMesh;
    std::unique_ptr<CPGameObject> root;

    if (kind == Kind::kAnim) {
        for (size_t i = 1; i < tokens.size(); ++i) {
            const std::vector<std::string> f = Fields(tokens[i], ",");
            const std::string& animationName = Field(f, 0);
            CurrentAnimationFile = Field(f, 1);
            CPResourceFile mesh("Data\\Meshes\\" + CurrentAnimationFile, false);
            if (!IsDataFileNameSafe(CurrentAnimationFile) || mesh.Load() != PD_S_OK)
                continue;
            // A later file must hold the nodes of the first, in its order.
            const std::string meshPath = "Data\\Meshes\\" + CurrentAnimationFile;
            const char* fault = nullptr;
            if (size_t at = 0;
                !CheckMeshFile(mesh.GetData(), mesh.GetSize(), MeshKind::kAnimated, &at, &fault)) {
                RefuseFileAt(meshPath, Damaged("damaged animated mesh file", fault), at);
                continue;
            }
            mesh.ReadInt();
            mesh.ReadInt();
            if (!root) {
                root = ReadAnimatedNode(mesh, d.sections, option, animationName);
                root->SetSourceName(name);
            } else {
                char rootName[260];
                mesh.Read(rootName, sizeof rootName);
                if (!AddNodeAnimation(root.get(), mesh, d.sections, option, animationName))
                    RefuseFileAt(meshPath, "a node that the first animation file does not have",
                                 mesh.GetPosition());
            }
            root->UpdateTransform();
        }
        if (!root)
            RefuseFileAtLine(path, "no animated mesh file of its animation list could be read", objectLine);
    } else if (kind == Kind::kEmpty) {
        root = std::make_unique<CPGameObject>("empty");
        root->SetRenderObject(nullptr, kRenderNone);
    } else {
        std::string lower = d.objectLine;
        ToLower(lower);
        const bool p3d = lower.size() >= 3 && lower.compare(lower.size() - 3, 3, "p3d") == 0;
        currentMeshName = lower;
        CPResourceFile mesh("Data\\Meshes\\" + d.objectLine, false);
        const MeshKind meshKind = p3d ? MeshKind::kP3d : MeshKind::kPlain;
        size_t at = 0;
        const char* fault = nullptr;
        const bool loaded = IsDataFileNameSafe(d.objectLine) && mesh.Load() == PD_S_OK;
        const bool whole = loaded && CheckMeshFile(mesh.GetData(), mesh.GetSize(), meshKind, &at, &fault);
        if (loaded && !whole)
            RefuseFileAt("Data\\Meshes\\" + d.objectLine,
                         Damaged(p3d ? "damaged p3d mesh file" : "damaged mesh file", fault), at);
        // The description is refused when its object line names no mesh
        // file that is there; a damaged mesh file is named itself.
        if (d.objectLineNumber == 0)
            RefuseFile(path, "no object line");
        else if (d.objectLine.empty())
            RefuseFileAtLine(path, "an object line without \"object=<mesh file>\"", objectLine);
        else if (!IsDataFileNameSafe(d.objectLine))
            RefuseFileAtLine(path, "an object line naming a file outside the meshes folder", objectLine);
        else if (!loaded)
            RefuseFileAtLine(path, "the mesh file " + d.objectLine + " it names is not there", objectLine);
        if (whole) {
            mesh.ReadInt();
            const int32_t nodes = mesh.ReadInt();
            auto readNode = [&] {
                return p3d ? ReadP3dNode(mesh, d.sections, option) : ReadMeshNode(mesh, d.sections, option);
            };
            if (nodes == 1) {
                root = readNode();
            } else {
                root = std::make_unique<CPGameObject>(name);
                root->SetRenderObject(nullptr, kRenderNone);
                for (int32_t i = 0; i < nodes; ++i)
                    Attach(root.get(), readNode());
            }
            root->SetSourceName(name);
            // A named-matrix block may follow the nodes; nothing uses it.
            root->UpdateTransform();
        }
        if (root) {
            for (size_t i = 0; i < d.linePoints.size(); ++i) {
                const std::vector<std::string> f = Fields(d.linePoints[i], ",");
                if (FiniteFields(f, 0, 2))
                    root->GetLinePoints().push_back(Point(f, 0));
                else
                    RefuseFileAtLine(path, "a line key point that is not a finite point",
                                     LineAt(d.linePointLines[i]));
            }
            if (!d.lineColour.empty()) {
                unsigned int colour = 0;
                if (std::sscanf(d.lineColour.c_str(), "%x", &colour) == 1)
                    root->SetLineColour(colour);
                else
                    RefuseFileAtLine(path, "a line colour that is not a hexadecimal number",
                                     LineAt(d.lineColourLine));
            }
        }
    }

    // Sprites: six fields in an animated description, ten otherwise.
    auto buildSprites = [&] {
        for (size_t i = 0; i < d.sprites.size(); ++i) {
            const std::vector<std::string> f = Fields(d.sprites[i], ",");
            // Place and size, and the colour where one is given.
            if (!FiniteFields(f, 1, 4) || (kind != Kind::kAnim && !FiniteFields(f, 6, 9))) {
                RefuseFileAtLine(path, "a sprite place, size or colour that is not a finite number",
                                 LineAt(d.spriteLines[i]));
                continue;
            }
            const std::string& spriteName = Field(f, 0);
            const std::string& parent = Field(f, 5);
            const float size = Number(f, 4);
            auto object = std::make_unique<CPGameObject>(spriteName);
            auto sprite = std::make_unique<CPSprite>(size);
            sprite->SetOwner(object.get());
            if (kind != Kind::kAnim && !Field(f, 9).empty())
                sprite->SetColor(Number(f, 6), Number(f, 7), Number(f, 8), Number(f, 9));
            object->SetRenderObject(std::move(sprite), kRenderSprite);
            object->SetBoundingBox(CPBoundingBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(size, size, size)));
            object->SetShadow(false);
            if (kind != Kind::kEmpty)
                object->SetPassMark(false);
            object->SetPosition(Point(f, 1));
            ApplyMaterialBlock(*object, SectionOf(d.sections, spriteName), option);

            CPGameObject* to = nullptr;
            if (root) {
                if (parent.empty())
                    to = root.get();
                else if (kind == Kind::kAnim)
                    to = parent == root->GetName() ? root.get() : Found(root->FindChild(parent));
                else if (CPGameObject* found = Found(root->FindChild(parent)))
                    to = found;
                else
                    to = root.get();
            }
            Attach(to, std::move(object));
        }
    };
    auto buildLights = [&] {
        for (size_t i = 0; i < d.lights.size(); ++i) {
            const std::vector<std::string> f = Fields(d.lights[i], ",");
            if (!FiniteFields(f, 3, 10)) {
                RefuseFileAtLine(path,
                                 "a light place, colour, attenuation or range that is not a finite number",
                                 LineAt(d.lightLines[i]));
                continue;
            }
            const std::string& parent = Field(f, 1);
            auto object = std::make_unique<CPGameObject>(Field(f, 0));
            auto light = std::make_unique<CPLight>();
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
            object->SetBoundingBox(
                CPBoundingBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(r.Range, r.Range, r.Range)));
            object->SetPosition(Point(f, 3));
            CPGameObject* to = nullptr;
            if (root)
                to = parent == root->GetName() ? root.get() : Found(root->FindChild(parent));
            Attach(to, std::move(object));
        }
    };
    auto addVersions = [&] {
        if (root)
            root->AddInstance(CPObjectRef(root.get()), 0);
        for (const std::string& line : d.lods) {
            if (!root)
                break;
            const std::vector<std::string> f = Fields(line, ",");
            std::unique_ptr<CPGameObject> version =
                Field(f, 0) == "null" ? nullptr : Load(Field(f, 0), option);
            root->AddInstance(CPObjectRef(version.get()), ParseInt(Field(f, 1)));
            root->Adopt(std::move(version));
        }
    };
    // Particle systems: built by the particle side from the fields (snow
    // stays out while the weather is off), attached here.
    auto buildParticles = [&] {
        for (size_t i = 0; i < d.psystems.size(); ++i) {
            const std::vector<std::string> f = Fields(d.psystems[i], ",");
            // Its place and emission interval (without one it emits nothing).
            if (!FiniteFields(f, 2, 5)) {
                RefuseFileAtLine(path, "a particle system place or interval that is not a finite number",
                                 LineAt(d.psystemLines[i]));
                continue;
            }
            std::unique_ptr<CPGameObject> object = MakeParticleObject(f);
            if (!object)
                continue;
            const std::string& parent = Field(f, 1);
            CPGameObject* to = nullptr;
            if (root)
                to = parent == root->GetName() ? root.get() : Found(root->GetChild(parent));
            Attach(to, std::move(object));
        }
    };

    if (kind == Kind::kAnim) {
        addVersions();
        buildSprites();
    } else if (kind == Kind::kEmpty) {
        buildSprites();
    } else {
        buildSprites();
        buildLights();
        addVersions();
        buildParticles();
    }
    if (root && !d.descriptionName.empty()) {
        root->SetDescriptionName(d.descriptionName);
        root->LoadDescription();
    }
    shadowTexturesOn = 0;
    return root;
}
