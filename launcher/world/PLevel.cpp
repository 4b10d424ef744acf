#include "PLevel.h"

#include "PClock.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PSpline.h"

#include <cmath>

CPLevel* GetCurrentLevel() { return dynamic_cast<CPLevel*>(GetCurrentLevelBase()); }

CPLevel::CPLevel() : clockStamp(LauncherMillis()) {}

CPLevel::~CPLevel()
{
    // A level deleted while its race still runs: the kernel would call the
    // race step on freed memory at the next frame.
    if (CPTask* updater = raceUpdater.Get(); updater && updater->IsRunning())
        updater->End();
    quadtree.reset();
}

int32_t CPLevel::LevelNumberOf(const std::string& levelName)
{
    for (int32_t n = 1; n <= 10; ++n)
        if (levelName == "level" + std::to_string(n))
            return n;
    return 0;
}

float CPLevel::CarHeading(const D3DXQUATERNION& rotation)
{
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &rotation);
    const D3DXVECTOR3 forward(0.0f, -1.0f, 0.0f);
    D3DXVECTOR3 turned;
    D3DXVec3TransformCoord(&turned, &forward, &m);
    const float heading = std::acos(std::fmin(1.0f, std::fmax(-1.0f, turned.x)));
    return turned.y < 0.0f ? -heading : heading;
}

bool CPLevel::IsPlayerMovingBackwards() const
{
    constexpr float kTurn = 6.2831855f;
    if (!std::isfinite(pathAngle) || !std::isfinite(followedYaw))
        return false;
    float t = pathAngle + (reversed ? 3.1415927f : 0.0f);
    if (std::fabs(t) > 1000.0f)
        t = std::fmod(t, kTurn);
    while (t > kTurn)
        t -= kTurn;
    while (t < 0.0f)
        t += kTurn;
    // The yaw difference wraps at 6.283, a little short of a full turn.
    float d = followedYaw - t;
    if (std::fabs(d) > 1000.0f) // far outside a turn: the loops below would crawl
        d = std::fmod(d, 6.283f);
    while (d > 6.283f)
        d -= 6.283f;
    while (d < 0.0f)
        d += 6.283f;
    return d > 1.57f && d < 4.713f;
}
