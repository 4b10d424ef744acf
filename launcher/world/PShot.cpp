/*
 * Shots keep their launch position, direction and value, a mesh turned along the flight, and an
 * optional sound that SetParameters loads and Launch restarts, so SetParameters must run before
 * Launch for any sound to play. CPLightning adds a four-corner textured strip built in
 * SetParameters. Its Launch resets the travel and takes the start point, and each Update runs
 * Step, which advances the head by frame time times speed, tests that stretch against the cars and
 * stretches the strip from start to head, turned toward the main view's eye.
 */
#include "PShot.h"

#include "NSound.h"
#include "PCamera.h"
#include "PCoreParts.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PPlayerLevel.h"
#include "PRenderObject.h"
#include "PResourceManagers.h"
#include "PSoundManager.h"
#include "PStringUtil.h"
#include "PTextFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The leading number of a text; 0 without one.
float Number(const std::string& text)
{
    // Leading blanks are skipped and reading stops at the first character that cannot continue a
    // number: "12.5,x" gives 12.5, while "" and "abc" give 0.
    return std::strtof(text.c_str(), nullptr);
}

} // namespace

CPShot::CPShot(const WorldServices& services, std::string kind)
    : SpawnableObject(services.core.objects, "CPShot"), services_(services), kind_(std::move(kind))
{
    auto mesh =
        std::make_unique<CPRenderObject>(services_.core, services_.render, this, services_.render.render);
    shotMesh_ = mesh.get();
    SetRenderObject(std::move(mesh), kRenderMesh);
}

CPShot::~CPShot() = default;

CPRenderObject* CPShot::GetShotMesh() const
{
    return shotMesh_.GetAs<CPRenderObject>();
}

bool CPShot::SetParameters(const std::vector<std::string>& parameters)
{
    if (parameters.empty())
        return true;
    CPTokenizer tokens(parameters.back(), ",", true);
    std::string mode;
    soundName_.clear();
    tokens.NextToken(soundName_);
    tokens.NextToken(mode);
    // Returns before the 2D flag and the sound reference change, so a sound loaded by an earlier
    // call stays in place.
    if (soundName_ == "none")
        return true;
    flag2D_ = mode == "2d";
    CPSoundManager* manager = services_.media.sounds;
    // Without a sound manager the reference is emptied, and Launch then plays nothing.
    sound_ = manager ? manager->GetCache().Load(soundName_, flag2D_ ? CNSound::kPlain : CNSound::k3D, false)
                     : CPObjectRef();
    return true;
}

void CPShot::Launch(const Vector3& position, const Vector3& direction, float value, CPObjectRef, int32_t)
{
    value_ = value;
    position_ = position;
    direction_ = direction;
    Vector3 n;
    D3DXVec3Normalize(&n, &direction);
    // The model's -y axis turns onto the direction. Straight along +y the
    // turn axis vanishes: any axis across y serves, and z is taken.
    D3DXVECTOR3 axis(n.z, 0.0f, -n.x);
    // Only an exactly vertical direction zeroes the axis. Straight down keeps the zero axis, and
    // the angle below is 0 there.
    if (Vec3Dot(axis, axis) == 0.0f && n.y > 0.0f)
        axis = {0.0f, 0.0f, 1.0f};
    // Worked case: direction (0,0,-5) gives n (0,0,-1), axis (-1,0,0) and angle -acos(0) = -pi/2,
    // a quarter turn that carries -y onto -z.
    const float angle = -std::acos(std::clamp(-n.y, -1.0f, 1.0f));
    D3DXMATRIX turn;
    D3DXMatrixRotationAxis(&turn, &axis, angle);
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &turn);
    SetRotation(q);

    auto* sound = sound_.GetAs<CNSound>();
    if (!sound)
        return;
    if (!flag2D_)
        if (CPSoundManager* manager = services_.media.sounds)
            manager->SetSoundPosition(sound, position, {0.0f, 0.0f, 0.0f});
    // Stopped and reset first, so a sound still playing from an earlier launch starts again from
    // its beginning.
    sound->Stop();
    sound->Reset();
    sound->Play(0, 0);
}

CPLightning::~CPLightning() = default;

CPRenderObject* CPLightning::GetBolt() const
{
    return bolt.GetAs<CPRenderObject>();
}

bool CPLightning::SetParameters(const std::vector<std::string>& parameters)
{
    auto at = [&parameters](size_t i) { return i < parameters.size() ? parameters[i] : std::string(); };
    // Any first string other than "enemy" targets the player, and so does a missing one.
    playerTarget = at(0) != "enemy";
    speed = Number(at(1));
    strength = Number(at(2));
    halfWidth = Number(at(3));
    texture = at(4);
    effect = at(5);
    materialKind = ParseInt(at(6));
    hitGroup = at(7);
    parameter8 = Number(at(8));

    auto strip =
        std::make_unique<CPRenderObject>(services_.core, services_.render, this, services_.render.render);
    if (PMaterialManager* materials = services_.render.materials)
        strip->SetMaterial(materials->GetMaterial(materialKind, effect, {texture}));
    // Two triangles, 0-1-2 and 0-2-3, cover the quad. The corner order matches the corners Step
    // sets: start+side, head+side, head-side, start-side.
    strip->GetIndexList() = {0, 1, 2, 0, 2, 3};
    std::vector<MeshVertex>& vertices = strip->GetVertexList();
    vertices.assign(4, MeshVertex());
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        vertices[i].u0 = uv[i][0];
        vertices[i].v0 = uv[i][1];
    }
    bolt = strip.get();
    SetRenderObject(std::move(strip), kRenderMesh);
    // The base reads its sound from the last string. With exactly nine strings that is the ninth,
    // which has also been read into parameter8 as a number.
    return CPShot::SetParameters(parameters);
}

void CPLightning::Launch(const Vector3& position, const Vector3& direction, float value, CPObjectRef owner,
                         int32_t extra)
{
    travelled = 0.0f;
    word1 = 0;
    CPShot::Launch(position, direction, value, owner, extra);
    start = position;
    word2 = 0;
    if (value >= 0.0f)
        strength = value;
    if (CPRenderObject* strip = GetBolt()) {
        std::vector<MeshVertex>& vertices = strip->GetVertexList();
        if (vertices.size() >= 4) {
            vertices[1].u0 = 1.0f;
            vertices[2].u0 = 1.0f;
        }
    }
}

int32_t CPLightning::Step(CPObjectRef& hit)
{
    // The range is checked before the ray, so the step that passes kRange ends the bolt without a
    // hit test. At speed 100 and frame time 0.05 each step is 5: travelled reaches 20 on the
    // fourth frame, which is not above kRange, and 25 on the fifth, which returns -1.
    const float step = services_.core.clocks.frameTime * speed;
    travelled += step;
    if (travelled > kRange)
        return -1;

    RayQuery ray;
    ray.origin = position_;
    ray.direction = direction_;
    ray.length = step;
    // A hit spawns the hit group at the head, facing along the struck plane's normal. It returns
    // before the head moves or the strip is reshaped.
    if (player_level::CrossCars(services_, ray) && ray.hitObject.IsValid()) {
        if (CPObjectGroups* groups = services_.core.objectGroups)
            groups->Spawn(hitGroup, position_, {ray.hitPlane.a, ray.hitPlane.b, ray.hitPlane.c}, -1.0f, {},
                          0);
        hit = ray.hitObject;
        return 0;
    }
    position_ += direction_ * step;

    CPRenderObject* strip = GetBolt();
    const CPPerspectiveCamera* view = player_level::MainView(services_);
    if (strip && view && strip->GetVertexList().size() >= 4) {
        const Vector3& eye = view->eye;
        D3DXVECTOR3 s;
        const D3DXVECTOR3 along = position_ - start;
        const D3DXVECTOR3 toEye = eye - start;
        D3DXVec3Cross(&s, &along, &toEye);
        D3DXVec3Normalize(&s, &s);
        const Vector3 corners[4] = {start + s * halfWidth, position_ + s * halfWidth,
                                    position_ - s * halfWidth, start - s * halfWidth};
        std::vector<MeshVertex>& vertices = strip->GetVertexList();
        for (int i = 0; i < 4; ++i) {
            vertices[i].x = corners[i].x;
            vertices[i].y = corners[i].y;
            vertices[i].z = corners[i].z;
        }
    }
    return 1;
}

bool CPLightning::Update()
{
    CPObjectRef hit;
    // The struck car is dropped here; a hit (0) and a spent range (-1) both end the shot.
    return Step(hit) >= 1;
}
