#include "PSkyscape.h"

#include "PRender.h"

#include "PCoreParts.h"

#include "PFileRefusals.h"
#include "PMathConstants.h"
#include "PRandom.h"
#include "PSkyFile.h"
#include "PTruncate.h"
#include "PVector.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kMaxSegments = 200;
// Draws of the next weather entry before the weather keeps the one it has
// (only a table that almost never accepts a change gets there).
constexpr int kMaxWeatherDraws = 1000000;

struct BodyRecord {
    D3DXVECTOR3 axis;
    float halfSize = 0;
    float radius = 0;
    float phase = 0;
    std::vector<std::string> textures;
};

// What a sky file holds, read and checked before anything is built from it.
struct SkyRecord {
    float timeScale = 0;
    int32_t startKeyframe = 0;
    float radius = 0;
    float heightScale = 0;
    int32_t segments = 0;
    D3DXVECTOR3 centre;
    std::string texture;
    std::string effect;
    int32_t gradients = 0;
    std::string bodyEffects[2];
    std::string layerTable;
    std::vector<SkyKeyframe> keyframes;
    std::vector<BodyRecord> bodies;
    std::vector<std::string> setNames;
};

D3DXVECTOR3 ReadVector(const SkyTextFile& f)
{
    return D3DXVECTOR3(f.Real(0), f.Real(1), f.Real(2));
}

// The counts of the blocks that follow a sky file's header.
struct SkyCounts {
    int32_t keyframes = 0;
    int32_t bodies = 0;
    int32_t sets = 0;
    bool given = true; // every count line gave its count
};

// The header lines: the dome, its effect and texture, and the counts.
void ReadSkyHeader(SkyTextFile& f, SkyRecord& sky, SkyCounts& counts)
{
    f.NextLine();
    sky.timeScale = f.Real(0);
    f.NextLine();
    sky.startKeyframe = f.Int(0);
    f.NextLine();
    sky.radius = f.Real(0);
    f.NextLine();
    sky.heightScale = f.Real(0);
    f.NextLine();
    sky.segments = f.Int(0);
    f.NextLine();
    sky.centre = ReadVector(f);
    f.NextLine();
    sky.texture = f.Name(0);
    f.NextLine();
    sky.effect = f.Name(0);
    f.NextLine();
    sky.gradients = f.Int(0);
    f.NextLine();
    counts.keyframes = f.Int(0);
    counts.given = f.Has(0);
    f.NextLine();
    counts.bodies = f.Int(0);
    counts.given = counts.given && f.Has(0);
    f.NextLine();
    sky.bodyEffects[0] = f.Name(0);
    f.NextLine();
    sky.bodyEffects[1] = f.Name(0);
    f.NextLine();
    counts.sets = std::max(f.Int(0), 0);
    counts.given = counts.given && f.Has(0);
    f.NextLine();
    sky.layerTable = f.Name(0);
}

// Whether the counts fit the dome and the lines left in the file.
bool CheckSkyCounts(SkyTextFile& f, const SkyRecord& sky, const SkyCounts& counts)
{
    // The dome needs segments for its angle step and at least one ring per
    // colour band; the cycle needs a keyframe to start at. Sizes from the
    // file are compared in 64 bits: a count near the 32-bit limit must be
    // refused, not wrap into a small one.
    if (!counts.given) {
        f.Refuse("a keyframe, body or cloud set count that the file does not give");
        return false;
    }
    if (sky.segments < 1 || sky.segments > kMaxSegments || sky.gradients < 2 ||
        int64_t{sky.segments} < 4 * (int64_t{sky.gradients} - 1) || counts.keyframes < 1 ||
        sky.startKeyframe < 0 || counts.bodies < 0) {
        f.Refuse("dome, colour band or keyframe counts out of range");
        return false;
    }
    // The blocks the counts announce must be in the file: a keyframe block
    // of 13 + G + 4P lines each, at least five lines per body, a line per set.
    const int64_t left = static_cast<int64_t>(f.LinesLeft());
    const int64_t blockLines = 13 + int64_t{sky.gradients} + 4 * int64_t{counts.bodies};
    const int64_t tail = 5 * int64_t{counts.bodies} + counts.sets;
    if (tail > left || counts.keyframes > (left - tail) / blockLines) {
        f.Refuse("fewer lines than its keyframes, bodies and sets need");
        return false;
    }
    return true;
}

bool ReadKeyframe(SkyTextFile& f, int32_t gradients, int32_t bodyCount, SkyKeyframe& key)
{
    f.NextLine();
    key.duration = f.Real(0);
    // The rates divide by the duration.
    if (!(key.duration > 0.0f)) {
        f.Refuse("a keyframe whose duration is not positive");
        return false;
    }
    f.NextLine();
    key.domeAlpha = f.Real(0);
    f.NextLine();
    key.domeAngle = f.Real(0) * kDegrees;
    f.NextLine();
    const int32_t channel = f.Int(0);
    key.overcastChannel = channel == INT32_MIN ? channel : channel - 1;
    for (int32_t i = 0; i < gradients; ++i) {
        f.NextLine();
        key.gradientColours.push_back(ReadVector(f));
    }
    D3DXVECTOR3* colours[] = {&key.sunColour, &key.ambientColour, &key.colour4, &key.colour3, &key.fogColour};
    for (D3DXVECTOR3* c : colours) {
        f.NextLine();
        *c = ReadVector(f);
    }
    f.NextLine();
    key.fogValue1 = f.Real(0);
    f.NextLine();
    key.fogValue2 = f.Real(0);
    f.NextLine();
    key.value3 = f.Real(0);
    f.NextLine();
    key.doubleFlag = f.Int(0);
    if (key.doubleFlag != 0) {
        key.sunColour *= 2.0f;
        key.ambientColour *= 2.0f;
    }
    for (int32_t b = 0; b < bodyCount; ++b) {
        f.NextLine();
        key.bodyAngles.push_back(f.Real(0) * kDegrees);
        f.NextLine();
        key.bodyEffects.push_back(f.Int(0));
        f.NextLine();
        key.bodyScales.push_back(f.Real(0));
        f.NextLine();
        key.bodyTextureSteps.push_back(f.Int(0));
        if (key.bodyEffects.back() != 0 && key.bodyEffects.back() != 1) {
            f.Refuse("a body effect other than 0 and 1");
            return false;
        }
    }
    return true;
}

bool ReadBody(SkyTextFile& f, BodyRecord& body)
{
    f.NextLine();
    body.axis = ReadVector(f);
    f.NextLine();
    body.halfSize = f.Real(0);
    f.NextLine();
    body.radius = f.Real(0);
    f.NextLine();
    body.phase = f.Real(0) * kDegrees;
    f.NextLine();
    const int32_t textureCount = f.Int(0);
    if (textureCount < 1 || static_cast<uint64_t>(textureCount) > f.LinesLeft()) {
        f.Refuse("a body texture count out of range");
        return false;
    }
    for (int32_t t = 0; t < textureCount; ++t) {
        f.NextLine();
        body.textures.push_back(f.Name(0));
    }
    return true;
}

bool ReadSky(GameFiles& files, const std::string& name, SkyRecord& sky)
{
    SkyTextFile f(files);
    if (!f.Open(name))
        return false;
    SkyCounts counts;
    ReadSkyHeader(f, sky, counts);
    if (!CheckSkyCounts(f, sky, counts))
        return false;
    for (int32_t k = 0; k < counts.keyframes; ++k) {
        SkyKeyframe key;
        if (!ReadKeyframe(f, sky.gradients, counts.bodies, key))
            return false;
        sky.keyframes.push_back(std::move(key));
    }
    for (int32_t b = 0; b < counts.bodies; ++b) {
        BodyRecord body;
        if (!ReadBody(f, body))
            return false;
        sky.bodies.push_back(std::move(body));
    }
    for (int32_t q = 0; q < counts.sets; ++q) {
        f.NextLine();
        sky.setNames.push_back(f.Name(0));
    }
    return true;
}

D3DXVECTOR3 Unit(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// The change of a colour per unit: the difference's direction scaled by its
// length over the units, so that no difference gives no change.
D3DXVECTOR3 ColourRate(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float units)
{
    const D3DXVECTOR3 difference = to - from;
    return Unit(difference) * (D3DXVec3Length(&difference) / units);
}

void ClampColour(D3DXVECTOR3& c)
{
    c.x = std::clamp(c.x, 0.0f, 255.0f);
    c.y = std::clamp(c.y, 0.0f, 255.0f);
    c.z = std::clamp(c.z, 0.0f, 255.0f);
}

D3DXVECTOR3 Blend(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float f)
{
    return a + (b - a) * f;
}

// The grey-blue a colour turns to under an overcast sky: from the chosen
// component q, (q - 20, q - 20, q), not below 0.
D3DXVECTOR3 OvercastOf(const D3DXVECTOR3& c, int32_t channel)
{
    const float q = channel == 0 ? c.x : channel == 1 ? c.y : c.z;
    const float low = q <= 20.0f ? 0.0f : q - 20.0f;
    return D3DXVECTOR3(low, low, q);
}

// The vertex with its position turned by m, a turn and two moves: they leave
// w at exactly 1, so the point transform without its divide gives the same
// bits.
inline void Turned(const MeshVertex& in, MeshVertex& out, const D3DXMATRIX& m)
{
    out = in;
    const Vector3 p = TransformPoint({in.x, in.y, in.z}, m);
    out.x = p.x, out.y = p.y, out.z = p.z;
}

// The value truncated and held to 0 to 255 (NaN gives 0).
DWORD ChannelByte(float value)
{
    return static_cast<DWORD>(std::clamp(TruncateSaturated(value), 0, 255));
}

} // namespace

Skyscape::Skyscape(PRender& render) : VertexObject(render), clouds(render) {}

Skyscape::~Skyscape()
{
    for (SkyBody* body : bodies)
        delete body;
    for (auto& [name, set] : cloudSets)
        delete set;
}

void Skyscape::Load(const std::string& fileName)
{
    GameFiles& files = Renderer().Core().files;
    SkyRecord sky;
    if (ReadSky(files, fileName, sky)) {
        timeScale = sky.timeScale;
        BuildDome(sky.radius, sky.segments, sky.centre, sky.heightScale);
        LoadTexture(sky.texture);
        LoadEffect(sky.effect);
        gradientCount = sky.gradients;
        overcastDomeColours_.assign(static_cast<size_t>(sky.gradients), D3DXVECTOR3());
        ringsPerBand = static_cast<int32_t>(sky.segments / (4 * int64_t{sky.gradients} - 4));
        keyframes = std::move(sky.keyframes);
        currentKeyframe = sky.startKeyframe < static_cast<int32_t>(keyframes.size()) ? sky.startKeyframe : 0;

        for (const BodyRecord& record : sky.bodies) {
            auto* body = new SkyBody(Renderer());
            body->SetEffectNames(sky.bodyEffects[0], sky.bodyEffects[1]);
            body->SetOrbitAxis(record.axis);
            body->orbitRadius = record.radius;
            body->orbitPhase = record.phase;
            for (const std::string& path : record.textures)
                body->AddTexture(path);
            body->Build(record.halfSize);
            bodies.push_back(body);
        }

        for (const std::string& name : sky.setNames) {
            auto* set = new CloudSet;
            if (!set->Load(files, name))
                RefuseFile(files, "Data\\Clouds\\" + fileName,
                           "names a cloud set file that is not there: " + name);
            auto [it, fresh] = cloudSets.try_emplace(name, set);
            if (!fresh) { // the later set of a name given twice
                delete it->second;
                it->second = set;
            }
        }

        cloudLayer.Load(files, sky.layerTable);
        weather_ = WeatherTableUsable();
        // One entry is a sky without weather changes; more that cannot be
        // used are a damaged table.
        if (!weather_ && cloudLayer.entries.size() >= 2)
            RefuseFile(files, "Data\\Clouds\\" + sky.layerTable,
                       "a weather entry without a positive fade or change time, a cloud set of the sky or a "
                       "possible next entry");
        if (weather_) {
            activeEntry = cloudLayer.entries[0];
            weatherTimer = 0;
            currentEntry = 0;
            fadeValue = 0;
            fadingIn = true;
            CloudSet* first = cloudSets.at(activeEntry.setName);
            activeSets = {first};
            first->activation = false;
            nextChangeTime = DrawChangeTime();
        }

        rate = keyframes[0];
        BeginTransition();
        valid_ = true;
    }
    LoadSecondEffect("data/effects/skyscape_light.fx");
}

bool Skyscape::WeatherTableUsable() const
{
    const auto& entries = cloudLayer.entries;
    if (entries.size() < 2)
        return false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const CloudLayerEntry& e = entries[i];
        // The fade fraction divides by the fade time, the change time draws
        // modulo (mean x spread x 20).
        if (!(e.fadeTime > 0.0f) || TruncateSaturated(e.meanDuration * e.spread * 20.0f) < 1 ||
            cloudSets.find(e.setName) == cloudSets.end())
            return false;
        // Some other entry must be able to follow this one.
        bool follows = false;
        for (size_t j = 0; j < entries.size() && !follows; ++j)
            follows = j != i && !(entries[j].probability < 0.0f);
        if (!follows)
            return false;
    }
    return true;
}

float Skyscape::DrawChangeTime() const
{
    const float x = activeEntry.meanDuration * activeEntry.spread;
    const int32_t k = TruncateSaturated(x * 20.0f);
    const int32_t steps = k >= 1 ? LauncherRand(Renderer().Core().random) % k : 0;
    return static_cast<float>(steps) * 0.1f + activeEntry.meanDuration - x;
}

void Skyscape::BuildDome(float radius, int32_t segments, const D3DXVECTOR3& centre, float heightScale)
{
    domeRadius = radius;
    domeSegments = segments;
    domeCentre = centre;
    domeHeightScale = heightScale;
    if (segments < 1)
        return;
    const int32_t n = segments;
    const int32_t rings = n / 4 + 1;
    const float step = 360.0f / static_cast<float>(n) * kDegrees;
    std::vector<MeshVertex> vertices;
    vertices.reserve(static_cast<size_t>(rings) * static_cast<size_t>(n + 1));
    for (int32_t i = 0; i < rings; ++i) {
        const float phi = kHalfPi - static_cast<float>(i) * step;
        for (int32_t j = 0; j <= n; ++j) {
            const float theta = static_cast<float>(j) * step;
            MeshVertex v;
            v.x = centre.x + radius * std::cos(theta) * std::sin(phi);
            v.y = centre.y + radius * std::sin(theta) * std::sin(phi);
            v.z = centre.z + radius * heightScale * std::cos(phi);
            const D3DXVECTOR3 normal = Unit(D3DXVECTOR3(-v.x, -v.y, -v.z));
            v.nx = normal.x;
            v.ny = normal.y;
            v.nz = normal.z;
            v.diffuse = 0x80FFFFFFu;
            v.u0 = 2.0f * static_cast<float>(j) / static_cast<float>(n);
            v.v0 = 1.5f * static_cast<float>(i) / static_cast<float>(rings);
            vertices.push_back(v);
        }
    }
    std::vector<uint16_t> triangles;
    for (int32_t i = 0; i < n / 4; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const int32_t a = i * (n + 1) + j;
            for (int32_t k : {a, a + n + 1, a + n + 2, a, a + n + 2, a + 1})
                triangles.push_back(static_cast<uint16_t>(k));
        }
    }
    SetGeometry(vertices, triangles, false);
}

void Skyscape::UpdateDome(const std::vector<D3DXVECTOR3>& colours, float alpha, float angle)
{
    // The working copy is the recoloured mesh turned by angle about the centre
    // (with y as the axis), made in the same pass as the colours.
    D3DXMATRIX toCentre, turn, back;
    D3DXMatrixTranslation(&toCentre, -domeCentre.x, -domeCentre.y, -domeCentre.z);
    D3DXMatrixRotationY(&turn, -angle);
    D3DXMatrixTranslation(&back, domeCentre.x, domeCentre.y, domeCentre.z);
    const D3DXMATRIX m = toCentre * turn * back;
    const size_t count = sourceVertices.size();
    workingVertices.resize(count);
    const MeshVertex* source = sourceVertices.data();
    MeshVertex* working = workingVertices.data();

    const size_t perRing = static_cast<size_t>(domeSegments) + 1;
    const D3DXVECTOR3 sun = Unit(Renderer().Parts().skySunPosition);
    const DWORD alphaBits = ChannelByte(alpha) << 24;
    const float bandRings = static_cast<float>(ringsPerBand);
    size_t cursor = 0;
    for (size_t k = 0; ringsPerBand > 0 && k + 1 < colours.size(); ++k) {
        const D3DXVECTOR3 step = ColourRate(colours[k], colours[k + 1], bandRings);
        D3DXVECTOR3 cur = colours[k];
        const int32_t rings = ringsPerBand + (k + 2 == colours.size() ? 1 : 0);
        for (int32_t r = 0; r < rings; ++r) {
            cur += step;
            ClampColour(cur);
            const D3DCOLOR unlit =
                alphaBits | ChannelByte(cur.x) << 16 | ChannelByte(cur.y) << 8 | ChannelByte(cur.z);
            for (size_t v = 0; v < perRing && cursor < count; ++v, ++cursor) {
                MeshVertex& vertex = sourceVertices[cursor];
                const D3DXVECTOR3 normal(vertex.nx, vertex.ny, vertex.nz);
                // Brightened where the normal faces the sun (it points inward).
                const float b = std::clamp(-56.0f * D3DXVec3Dot(&sun, &normal), 0.0f, 255.0f);
                vertex.diffuse = !(b > 0.0f) ? unlit
                                             : alphaBits | ChannelByte(std::min(cur.x + b, 255.0f)) << 16 |
                                                   ChannelByte(std::min(cur.y + b, 255.0f)) << 8 |
                                                   ChannelByte(std::min(cur.z + b, 255.0f));
                Turned(source[cursor], working[cursor], m);
            }
        }
    }
    // Rings past the bands keep their colours.
    for (; cursor < count; ++cursor)
        Turned(source[cursor], working[cursor], m);
}

void Skyscape::BeginTransition()
{
    const int32_t count = static_cast<int32_t>(keyframes.size());
    if (count == 0)
        return;
    const int32_t c = currentKeyframe;
    const int32_t n = c + 1 <= count - 1 ? c + 1 : 0;
    const SkyKeyframe& cur = keyframes[static_cast<size_t>(c)];
    const SkyKeyframe& next = keyframes[static_cast<size_t>(n)];
    const float d = cur.duration;
    state = cur;
    overcast = cur;

    for (size_t i = 0; i < cur.gradientColours.size(); ++i)
        rate.gradientColours[i] = ColourRate(cur.gradientColours[i], next.gradientColours[i], d);
    rate.domeAlpha = (next.domeAlpha - cur.domeAlpha) / d;
    rate.domeAngle = (next.domeAngle - cur.domeAngle) / d;
    rate.fogValue1 = (next.fogValue1 - cur.fogValue1) / d;
    rate.fogValue2 = (next.fogValue2 - cur.fogValue2) / d;
    rate.value3 = (next.value3 - cur.value3) / d;
    for (size_t i = 0; i < bodies.size(); ++i) {
        rate.bodyScales[i] = (next.bodyScales[i] - cur.bodyScales[i]) / d;
        // Across the wrap to the first keyframe the bodies go on turning
        // forward, a whole turn further.
        const float from = c == count - 1 ? cur.bodyAngles[i] - kTwoPi : cur.bodyAngles[i];
        rate.bodyAngles[i] = (next.bodyAngles[i] - from) / d;
        bodies[i]->SelectEffect(state.bodyEffects[i]);
        if (state.bodyTextureSteps[i] == 1)
            bodies[i]->NextTexture();
    }
    rate.sunColour = ColourRate(cur.sunColour, next.sunColour, d);
    rate.ambientColour = ColourRate(cur.ambientColour, next.ambientColour, d);
    rate.colour4 = ColourRate(cur.colour4, next.colour4, d);
    rate.colour3 = ColourRate(cur.colour3, next.colour3, d);
    rate.fogColour = ColourRate(cur.fogColour, next.fogColour, d);
}

void Skyscape::Render(float dt)
{
    if (!valid_)
        return;
    const float t = dt * timeScale;
    const float s = Renderer().Parts().skyAnimated ? t : 0.0f;

    if (weather_)
        fadeValue = fadingIn ? std::min(fadeValue + s, activeEntry.fadeTime) : std::max(fadeValue - s, 0.0f);
    const bool isOvercast = weather_ && activeEntry.overcast != 0;
    const float f = weather_ ? fadeValue / activeEntry.fadeTime : 0.0f;

    AdvanceState(s, isOvercast);
    const D3DXVECTOR3 fog = Shown(&SkyKeyframe::fogColour, isOvercast, f);
    SetSkyFogColour(Renderer(), fog.x, fog.y, fog.z, state.fogValue1, state.fogValue2);
    ColourDome(isOvercast, f);

    keyframeClock += s;
    if (weather_)
        weatherTimer += t;
    // The dome, bodies and clouds step in unscaled time.
    const float unscaled = timeScale != 0.0f ? s / timeScale : 0.0f;

    const D3DXVECTOR3 ambient = Shown(&SkyKeyframe::ambientColour, isOvercast, f);
    SetSkyAmbient(Renderer(), ambient.x, ambient.y, ambient.z);

    useSecondEffect = false;
    SetGeometry(sourceVertices, indices, true);
    Draw(unscaled);
    DrawBodies(unscaled, isOvercast, f);
    if (weather_)
        clouds.DrawClouds(activeSets, activeEntry.fadeTime, s);

    Renderer().skyDrawer.ClearDepth();

    if (keyframeClock > keyframes[static_cast<size_t>(currentKeyframe)].duration) {
        keyframeClock = 0;
        if (++currentKeyframe > static_cast<int32_t>(keyframes.size()) - 1)
            currentKeyframe = 0;
        BeginTransition();
    }
    if (weather_)
        WeatherStep();
}

// Moves the keyframe state on by its rates over s (and the overcast look
// of each colour with it).
void Skyscape::AdvanceState(float s, bool isOvercast)
{
    // A channel outside the three components reads the nearest one.
    const int32_t channel = std::clamp(state.overcastChannel, 0, 2);
    for (size_t i = 0; i < state.gradientColours.size(); ++i) {
        state.gradientColours[i] += rate.gradientColours[i] * s;
        if (isOvercast)
            overcast.gradientColours[i] = OvercastOf(state.gradientColours[i], channel);
    }
    D3DXVECTOR3 SkyKeyframe::*const fiveColours[] = {&SkyKeyframe::sunColour, &SkyKeyframe::ambientColour,
                                                     &SkyKeyframe::colour4, &SkyKeyframe::colour3,
                                                     &SkyKeyframe::fogColour};
    for (auto colour : fiveColours) {
        state.*colour += rate.*colour * s;
        ClampColour(state.*colour);
        if (isOvercast)
            overcast.*colour = OvercastOf(state.*colour, channel);
    }
    state.domeAlpha = std::clamp(state.domeAlpha + rate.domeAlpha * s, 0.0f, 255.0f);
    state.domeAngle += rate.domeAngle * s;
    state.fogValue1 += rate.fogValue1 * s;
    state.fogValue2 += rate.fogValue2 * s;
    state.value3 += rate.value3 * s;
    for (size_t i = 0; i < bodies.size(); ++i) {
        state.bodyAngles[i] += rate.bodyAngles[i] * s;
        state.bodyScales[i] += rate.bodyScales[i] * s;
    }
}

// A colour as shown: blended toward its overcast look by the weather's fade.
D3DXVECTOR3 Skyscape::Shown(D3DXVECTOR3 SkyKeyframe::*colour, bool isOvercast, float f) const
{
    return isOvercast ? Blend(state.*colour, overcast.*colour, f) : state.*colour;
}

void Skyscape::ColourDome(bool isOvercast, float f)
{
    if (isOvercast) {
        // Sized at load; the same size again allocates nothing.
        overcastDomeColours_.resize(state.gradientColours.size());
        for (size_t i = 0; i < overcastDomeColours_.size(); ++i)
            overcastDomeColours_[i] = Blend(state.gradientColours[i], overcast.gradientColours[i], f);
        UpdateDome(overcastDomeColours_, state.domeAlpha, state.domeAngle);
    } else {
        UpdateDome(state.gradientColours, state.domeAlpha, state.domeAngle);
    }
}

// The sun (the first body, which also lights the scene) and the other
// bodies, fading out under an overcast sky.
void Skyscape::DrawBodies(float s, bool isOvercast, float f)
{
    const int32_t firstAlpha = TruncateSaturated(255.0f - 200.0f * f);
    const int32_t otherAlpha = TruncateSaturated(255.0f - 255.0f * f);
    for (size_t i = 0; i < bodies.size(); ++i) {
        SkyBody& body = *bodies[i];
        body.keyframeScale = state.bodyScales[i];
        body.keyframeAngle = state.bodyAngles[i];
        if (i == 0) {
            if (isOvercast)
                body.SetAlpha(firstAlpha);
            Renderer().Parts().skySunPosition = body.orbitPosition * 100.0f;
            const D3DXVECTOR3 sun = Shown(&SkyKeyframe::sunColour, isOvercast, f);
            const float scale = 1.0f / 255.0f;
            const float colour[4] = {sun.x * scale, sun.y * scale, sun.z * scale, 1.0f};
            SetSunLight(Renderer(), -body.orbitPosition, colour);
        } else if (isOvercast) {
            body.SetAlpha(otherAlpha);
        }
        body.Render(s);
    }
}

void Skyscape::WeatherStep()
{
    if (weatherTimer > nextChangeTime) {
        const auto& entries = cloudLayer.entries;
        const int32_t n = static_cast<int32_t>(entries.size());
        for (int draws = 0; draws < kMaxWeatherDraws; ++draws) {
            const int32_t j = LauncherRand(Renderer().Core().random) % n;
            if (j == currentEntry)
                continue;
            const float r = static_cast<float>(LauncherRand(Renderer().Core().random) % 100) * 0.01f;
            if (r > entries[static_cast<size_t>(j)].probability)
                continue;
            currentEntry = j;
            activeEntry = entries[static_cast<size_t>(j)];
            NextCloudSet();
            break;
        }
        weatherTimer = 0;
        nextChangeTime = DrawChangeTime();
    } else if (nextChangeTime - weatherTimer <= activeEntry.fadeTime) {
        fadingIn = false; // the clouds fade out before the change
    }
}

void Skyscape::NextCloudSet()
{
    fadeValue = 0;
    fadingIn = true;
    CloudSet* old = activeSets.size() >= 2 ? activeSets[1] : activeSets.empty() ? nullptr : activeSets[0];
    const auto it = cloudSets.find(activeEntry.setName);
    CloudSet* next = it != cloudSets.end() ? it->second : nullptr;
    if (!next || next == old) { // the layer changed, the clouds did not
        activeSets = {old};
        return;
    }
    if (old) {
        old->shown = false;
        old->hidden = true;
        for (auto& [model, value] : old->clouds) {
            model->leaving = true;
            model->arriving = false;
            model->updateFlag1 = model->updateFlag2 = true;
        }
    }
    next->activation = false;
    for (auto& [model, value] : next->clouds)
        model->position = model->basePosition + next->offset;
    next->SetFade(true, true);
    activeSets = {old, next};
}
