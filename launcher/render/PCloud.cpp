/*
 * Reads the sky's text files (cloud models with their centres and particles, cloud layers, and
 * cloud sets that own their models) and draws the clouds as camera-facing quads. SetFade marks
 * each model as arriving or leaving and raises its update flags. DrawClouds then restarts that
 * model's fade, advances it by the step on each call and keeps it in a map keyed by the model
 * pointer. The fade value runs from 0 (opaque) to 255 (hidden), so alpha is 255 minus the value.
 * Counts in a file are checked against the lines left before any item is read.
 */
#include "PCloud.h"

#include "PRender.h"
#include "PSkyFile.h"
#include "PTruncate.h"

#include <algorithm>
#include <cmath>

namespace {

D3DXVECTOR3 ReadVector(const SkyTextFile& f)
{
    return D3DXVECTOR3(f.Real(0), f.Real(1), f.Real(2));
}

// True when `count` items of `lines` lines each fit in what the file has
// left; a negative count fits nothing.
bool Fits(const SkyTextFile& f, int32_t count, int64_t lines)
{
    // The product is taken in 64 bits so that a huge count cannot overflow. For example, 10
    // particles of 5 lines each need 50 lines left.
    return count >= 0 && int64_t{count} * lines <= static_cast<int64_t>(f.LinesLeft());
}

// Refuses the file when it announced a count it does not hold, or its count
// line (the current one) is not there or gives no count: a file cut short
// would read as one of nothing. True when it does hold the count.
bool FitsOrRefuse(const SkyTextFile& f, int32_t count, int64_t lines, const char* what)
{
    if (!f.Has(0)) {
        f.Refuse(std::string(what) + " count that the file does not give");
        return false;
    }
    if (Fits(f, count, lines))
        return true;
    f.Refuse(std::string(what) + " count that is negative or more than the lines left");
    return false;
}

} // namespace

void CloudModel::Load(GameFiles& files, const std::string& name, float newScale, float newAngle)
{
    // Scale and angle are stored before the file opens, so they change even when the cloud is
    // refused.
    scale = newScale;
    angle = newAngle;
    D3DXMATRIX rz;
    D3DXMatrixRotationZ(&rz, angle);
    // Scales first, then rotates about the Z axis by the angle.
    auto place = [&](const D3DXVECTOR3& v) {
        const D3DXVECTOR3 scaled = v * scale;
        D3DXVECTOR3 out;
        D3DXVec3TransformCoord(&out, &scaled, &rz);
        return out;
    };

    SkyTextFile f(files);
    if (!f.Open(name))
        return;
    f.NextLine();
    const int32_t centreCount = f.Int(0);
    if (!FitsOrRefuse(f, centreCount, 1, "a centre"))
        return;
    std::vector<D3DXVECTOR3> centres;
    for (int32_t i = 0; i < centreCount; ++i) {
        f.NextLine();
        centres.push_back(place(ReadVector(f)));
    }

    f.NextLine();
    const int32_t particleCount = f.Int(0);
    if (!FitsOrRefuse(f, particleCount, 5, "a particle"))
        return;
    std::vector<CloudParticle> read;
    // The limits start at 0, so the origin always lies inside the box.
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int32_t i = 0; i < particleCount; ++i) {
        CloudParticle p;
        f.NextLine();
        p.position = place(ReadVector(f));
        f.NextLine();
        p.integer1 = f.Int(0);
        p.integer2 = f.Int(1);
        f.NextLine();
        p.value = f.Real(0);
        f.NextLine();
        const int32_t centre = f.Int(0);
        // Returning here drops every particle read so far and keeps the earlier particles.
        if (centre < 0 || centre >= centreCount) { // the whole cloud is refused
            f.Refuse("a particle's centre outside the centre list");
            return;
        }
        const D3DXVECTOR3 away = p.position - centres[static_cast<size_t>(centre)];
        D3DXVec3Normalize(&p.normal, &away);
        f.NextLine();
        p.size1 = scale * f.Real(0);
        p.size2 = scale * f.Real(1);
        p.owner = this;
        // For example, sizes 3 and 4 give a reach of 5 on every axis around the particle.
        const float rho = std::sqrt(p.size1 * p.size1 + p.size2 * p.size2);
        const float at[3] = {p.position.x, p.position.y, p.position.z};
        for (int k = 0; k < 3; ++k) {
            hi[k] = std::max(hi[k], at[k] + rho);
            lo[k] = std::min(lo[k], at[k] - rho);
        }
        read.push_back(p);
    }

    float extent[3];
    for (int k = 0; k < 3; ++k)
        extent[k] = std::max(std::fabs(lo[k]), std::fabs(hi[k]));
    particles = std::move(read);
    halfHeight = extent[2] * 0.5f;
    radius = std::max({extent[0], extent[1], extent[2]});
    f.NextLine();
    value1 = f.Real(0);
    f.NextLine();
    value2 = f.Real(0);
    for (float& s : shading) {
        f.NextLine();
        s = f.Real(0);
    }
}

void CloudLayer::Load(GameFiles& files, const std::string& name)
{
    SkyTextFile f(files);
    if (!f.Open(name))
        return;
    f.NextLine();
    const int32_t count = f.Int(0);
    // Each entry reads exactly 15 lines, matching the fit check.
    if (!FitsOrRefuse(f, count, 15, "an entry"))
        return;
    std::vector<CloudLayerEntry> read;
    for (int32_t i = 0; i < count; ++i) {
        CloudLayerEntry e;
        f.NextLine();
        e.fadeTime = f.Real(0);
        f.NextLine();
        e.meanDuration = f.Real(0);
        f.NextLine();
        e.spread = f.Real(0);
        f.NextLine();
        e.setName = f.Name(0);
        f.NextLine();
        e.parameter1 = f.Int(0);
        f.NextLine();
        e.parameter2 = f.Int(0);
        f.NextLine();
        e.parameter3 = f.Real(0);
        f.NextLine();
        e.parameter4 = f.Real(0);
        f.NextLine();
        e.parameter5 = f.Int(0);
        f.NextLine();
        e.parameter6 = f.Real(0);
        f.NextLine();
        e.parameter7 = f.Int(0);
        f.NextLine();
        e.parameter8 = f.Int(0);
        f.NextLine();
        e.overcast = f.Int(0);
        f.NextLine();
        e.probability = f.Real(0);
        f.NextLine();
        e.parameter9 = f.Int(0);
        read.push_back(e);
    }
    // Entries are replaced only after every entry has been read.
    entries = std::move(read);
}

CloudSet::~CloudSet()
{
    // The set owns its models as plain pointers. clouds holds the same pointers, which are not
    // deleted a second time.
    for (CloudModel* model : models)
        delete model;
}

bool CloudSet::Load(GameFiles& files, const std::string& name)
{
    SkyTextFile f(files);
    // Only a missing file gives false. Any other failure to open gives true and leaves the set as
    // it was.
    if (!f.Open(name))
        return !f.Missing();
    f.NextLine();
    const D3DXVECTOR3 newOffset = ReadVector(f);
    f.NextLine();
    const float value1 = f.Real(0);
    f.NextLine();
    const int32_t value2 = f.Int(0);
    f.NextLine();
    const D3DXVECTOR3 vector = ReadVector(f);
    f.NextLine();
    const float value3 = f.Real(0);
    f.NextLine();
    const int32_t count = f.Int(0);
    if (!FitsOrRefuse(f, count, 5, "a cloud"))
        return true;
    // The header values are kept only after the cloud count has passed its check.
    offset = newOffset;
    setValue1 = value1;
    setValue2 = value2;
    setVector = vector;
    setValue3 = value3;
    for (int32_t i = 0; i < count; ++i) {
        f.NextLine();
        const std::string file = f.Name(0);
        f.NextLine();
        const D3DXVECTOR3 base = ReadVector(f);
        f.NextLine();
        const float cloudScale = f.Real(0);
        f.NextLine();
        const float cloudAngle = f.Real(0);
        f.NextLine();
        const float value = f.Real(0);
        auto* model = new CloudModel;
        // The model is filed before it loads, so the destructor deletes it even when its file is
        // refused.
        models.push_back(model);
        model->Load(files, file, cloudScale, cloudAngle);
        model->position = base + offset;
        model->basePosition = base;
        clouds.emplace_back(model, value);
    }
    return true;
}

void CloudSet::SetFade(bool show, bool reset)
{
    shown = show;
    hidden = !show;
    for (auto& [model, value] : clouds) {
        model->leaving = !show;
        model->arriving = show;
        if (reset) {
            // With reset, showing fades from 255 (hidden) to 0 (opaque), and hiding does the
            // opposite.
            model->fadeStart = show ? 255.0f : 0.0f;
            model->fadeEnd = show ? 0.0f : 255.0f;
        }
        // Raising a flag makes the next DrawClouds restart this model's fade.
        model->updateFlag1 = true;
        model->updateFlag2 = true;
    }
}

VolumeCloud::VolumeCloud(PRender& render) : VertexObject(render)
{
    LoadTexture("data\\textures\\cloud.tga");
    LoadEffect("data\\effects\\volume_cloud.fx");
}

VolumeCloud::~VolumeCloud()
{
    fades.clear();
}

int32_t VolumeCloud::CloudAlpha(const CloudModel* cloud) const
{
    const auto it = fades.find(cloud);
    // A model that DrawClouds has not seen yet shows its fadeStart. For example, a value of 200
    // gives alpha 55.
    const float value = it != fades.end() ? it->second.value : cloud->fadeStart;
    return 255 - TruncateSaturated(std::clamp(value, 0.0f, 255.0f));
}

size_t VolumeCloud::DrawClouds(const std::vector<CloudSet*>& sets, float fadeTime, float step)
{
    D3DXMATRIX view;
    IDirect3DDevice9* device = Renderer().skyDrawer.device;
    // Without a device or a view transform, right and up become the world X and Y axes.
    if (!device || FAILED(device->GetTransform(D3DTS_VIEW, &view)))
        D3DXMatrixIdentity(&view);
    // The first two columns of the view matrix are the camera's right and up vectors in world
    // space, so the quads face the camera.
    const D3DXVECTOR3 right(view._11, view._21, view._31);
    const D3DXVECTOR3 up(view._12, view._22, view._32);
    // Each corner holds x and y offsets in units of size1, followed by u and v.
    static constexpr float kCorners[4][4] = {{-1, -1, 0, 1}, {1, -1, 1, 1}, {1, 1, 1, 0}, {-1, 1, 0, 0}};

    quads_.clear();
    quadIndices_.clear();
    for (CloudSet* set : sets) {
        if (!set)
            continue;
        for (auto& [model, value] : set->clouds) {
            auto [it, fresh] = fades.try_emplace(model);
            Fade& fade = it->second;
            if (fresh)
                fade.value = model->fadeStart;
            if (model->updateFlag1 || model->updateFlag2) {
                model->updateFlag1 = model->updateFlag2 = false;
                // An arriving model starts again from fadeStart, while any other model fades on
                // from its current value. A leaving model always heads to 255.
                fade.from = model->arriving ? model->fadeStart : fade.value;
                fade.to = model->leaving ? 255.0f : model->fadeEnd;
                fade.clock = 0;
                fade.running = true;
            }
            if (fade.running) {
                fade.clock += step;
                // A fade time of 0 or less ends the fade at once. With fadeTime 2, step 0.5, from
                // 255 and to 0, the first call gives t 0.25 and a value of 191.25.
                float t = fadeTime > 0.0f ? fade.clock / fadeTime : 1.0f;
                if (!(t < 1.0f)) {
                    t = 1.0f;
                    fade.running = false;
                }
                t = std::max(t, 0.0f);
                fade.value = fade.from + (fade.to - fade.from) * t;
            }
            const int32_t alpha = 255 - TruncateSaturated(std::clamp(fade.value, 0.0f, 255.0f));
            // A hidden cloud adds no quads, but its fade still advances.
            if (alpha <= 0)
                continue;
            const D3DCOLOR colour = static_cast<D3DCOLOR>(alpha) << 24 | 0x00FFFFFFu;
            for (const CloudParticle& p : model->particles) {
                // The limit only ends this model's particles, and each later model stops at once
                // on the same test.
                if (quads_.size() / 4 >= kMaxQuads)
                    break;
                const D3DXVECTOR3 centre = model->position + p.position;
                const auto base = static_cast<uint16_t>(quads_.size());
                for (const auto& c : kCorners) {
                    MeshVertex v;
                    // Both axes of the quad use size1. size2 only widens the reach computed in
                    // Load.
                    const D3DXVECTOR3 at = centre + right * (c[0] * p.size1) + up * (c[1] * p.size1);
                    v.x = at.x;
                    v.y = at.y;
                    v.z = at.z;
                    v.nx = p.normal.x;
                    v.ny = p.normal.y;
                    v.nz = p.normal.z;
                    v.diffuse = colour;
                    v.u0 = c[2];
                    v.v0 = c[3];
                    quads_.push_back(v);
                }
                // Two triangles, 0-1-2 and 0-2-3, cover the quad's four corners.
                for (uint16_t k : {0, 1, 2, 0, 2, 3})
                    quadIndices_.push_back(static_cast<uint16_t>(base + k));
            }
        }
    }
    if (quads_.empty())
        return 0;
    SetGeometry(quads_, quadIndices_, false);
    Draw(step);
    return quads_.size() / 4;
}
