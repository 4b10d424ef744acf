// The car's reset onto the track.
#include "PMathConstants.h"
#include "PPhysicData.h"
#include "PPlayer.h"
#include "PPlayerInternal.h"
#include "PPlayerLevel.h"
#include "PSpline.h"

#include <cmath>

using namespace player_detail;

namespace {

constexpr float kMaxTilt = 1.2217305f; // 70 degrees
constexpr float kResetCooldown = 1.0f;
constexpr float kNodeSearchRadius = 20.0f;
constexpr float kSpotClearance = 5.0f;
constexpr int32_t kFurtherNodes = 20; // nodes looked along past a blocked one
constexpr float kDropHeight = 2.0f;
constexpr float kSearchHeight = 3.0f;

D3DXQUATERNION HeadingRotation(float heading, D3DXMATRIX* matrix = nullptr)
{
    D3DXMATRIX r;
    D3DXMatrixRotationZ(&r, heading + kPi / 2.0f);
    if (matrix)
        *matrix = r;
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &r);
    return q;
}

// The path heading at a position, searched from a node, and the signed side
// distance from the nearest node's line; the node becomes the nearest one.
float NodeHeading(CPSpline& path, const Vector3& position, CPLine*& node, float& side)
{
    side = kNodeSearchRadius;
    return path.FindNodeAngle(position, side, 0, node);
}

// The direction the race runs along a node of that heading. A node's heading
// points from its end back to its start, while the race runs along the
// next-node links (the previous ones when reversed): a forward race runs
// against the node heading.
float RaceHeading(const WorldServices& services, float nodeHeading)
{
    return std::fmod(player_level::Reversed(services) ? nodeHeading : nodeHeading + kPi, kTwoPi);
}

bool BoxesOverlap(const Vector3& centre, const Vector3& half, const PAxisBox& other)
{
    return std::fabs(centre.x - other.centre.x) <= half.x + other.half.x &&
           std::fabs(centre.y - other.centre.y) <= half.y + other.half.y &&
           std::fabs(centre.z - other.centre.z) <= half.z + other.half.z;
}

} // namespace

// A car goes back on the track when it has no ground under it, falls
// steeply, is tilted past the most it may lean, or when asked; never while
// locked or soon after its last reset, nor on a level without a path.
bool CPPlayer::NeedsReset(bool force)
{
    const Vector4 v = GetVelocity();
    const bool falling = 1.5f * (v.x * v.x + v.y * v.y) < v.z * v.z && v.z < -5.0f;
    D3DXMATRIX turn;
    D3DXMatrixRotationQuaternion(&turn, &GetRotationRef());
    const D3DXVECTOR3 down(0.0f, 0.0f, -1.0f);
    D3DXVECTOR3 u;
    D3DXVec3TransformNormal(&u, &down, &turn);
    D3DXVec3Normalize(&u, &u);
    const float m = -u.z;
    const float tilt = std::fabs(m) < 0.0001f ? 0.0f : SafeAcos(m);

    if (locked || resetCooldown > 0.0f)
        return false;
    const CPSpline* path = player_level::Path(Services());
    if (!path || !path->GetFirstNode())
        return false;
    const CPPhysicData* physics = GetPhysicData();
    const bool stranded = !physics || physics->GetGroundList().count == 0;
    return stranded || force || falling || std::fabs(tilt) > kMaxTilt;
}

// The first of three spots along the nearest node that no other car blocks;
// when every one is blocked, the centre of the first free node further along
// the track. A car never lands on another: false when no spot near is free.
bool CPPlayer::FindResetSpot(const CPLine* node, float side, float nodeHeading, Vector3& spot)
{
    std::vector<CPPlayer*> others = player_level::Opponents(Services());
    others.push_back(player_level::FollowedCar(Services()));
    const PAxisBox& own = GetBounds();
    const auto free = [&](const Vector3& boxPoint, const Vector3& at) {
        for (const CPPlayer* other : others) {
            if (!other || other == this)
                continue;
            const PAxisBox& box = other->GetBounds();
            if (BoxesOverlap(boxPoint, own.half, box) || box.IntersectsSphere(at, kSpotClearance))
                return false;
        }
        return true;
    };
    // The side distance is measured across the node's own heading: that is
    // the frame that moves the car onto the line, whichever way the race runs.
    D3DXMATRIX r;
    HeadingRotation(nodeHeading, &r);
    const D3DXVECTOR3 left(-1.0f, 0.0f, 0.0f);
    D3DXVECTOR3 across;
    D3DXVec3TransformNormal(&across, &left, &r);
    const Vector3& position = GetPositionRef();
    const Vector3 c0 = Vector3(position.x, position.y, kSearchHeight) + across * side;
    const Vector3 trials[3][2] = {{c0, node->A}, {node->A, node->centre}, {node->centre, node->B}};
    for (const auto& trial : trials)
        if (free(trial[0], trial[1])) {
            spot = trial[1];
            return true;
        }
    const CPLine* further = node;
    for (int32_t i = 0; i < kFurtherNodes; ++i) {
        further = player_level::Reversed(Services()) ? further->prev : further->next;
        if (!further || further == node)
            return false;
        if (free(further->centre, further->centre)) {
            spot = further->centre;
            return true;
        }
    }
    return false;
}

// The body loses every force, turn and speed it had.
void CPPlayer::StopBody()
{
    const CPPhysicData* physics = GetPhysicData();
    if (neRigidBody* body = physics ? physics->GetRigidBody() : nullptr) {
        body->SetForce({});
        body->SetTorque({});
        body->SetAngularMomentum({});
        body->SetVelocity({});
    }
}

void CPPlayer::ResetOnTrack(bool force)
{
    if (!NeedsReset(force))
        return;
    CPSpline* path = player_level::Path(Services());
    CPLine* node = path->GetFirstNode();
    float side = 0.0f;
    const float nodeHeading = NodeHeading(*path, GetPositionRef(), node, side);
    Vector3 spot;
    if (!FindResetSpot(node, side, nodeHeading, spot))
        return;

    // The followed car's reset is covered by a screen fade.
    resetCooldown = kResetCooldown;
    const bool followed = player_level::FollowedCar(Services()) == this;
    if (followed) {
        fadeTimer = 0.0f;
        fadeOut = true;
        fadeIn = false;
        player_level::SetCameraHeading(Services(), RaceHeading(Services(), nodeHeading));
    }

    StopBody();
    SetPosition(spot + Vector3(0.0f, 0.0f, kDropHeight));

    // Facing the way the race runs at the spot it landed on.
    const float heading = RaceHeading(Services(), NodeHeading(*path, GetPositionRef(), node, side));
    if (followed)
        player_level::SetCameraHeading(Services(), heading);
    SetRotation(HeadingRotation(heading));
    UpdateTransform();
}
