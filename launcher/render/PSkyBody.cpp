/*
 * Places and draws one textured quad that orbits the origin. SetOrbitAxis fixes the orbit plane,
 * and Build makes the quad once with its current texture. Each Render call finds the body's point
 * on the orbit from the phase and the keyframe angle. It then scales the quad, turns its face
 * toward the origin, stands it upright, moves it there and draws it. NextTexture, SelectEffect and
 * SetAlpha change what the next Render draws.
 */
#include "PSkyBody.h"

#include "PMathConstants.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr D3DCOLOR kBodyColour = 0x14;

D3DXVECTOR3 Point(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}

D3DXVECTOR3 Unit(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

} // namespace

// An exact zero length has no direction to turn about, so it gives the identity instead of passing
// a zero axis on.
D3DXMATRIX RotationAbout(const D3DXVECTOR3& axis, float angle)
{
    D3DXMATRIX m;
    if (D3DXVec3LengthSq(&axis) == 0.0f)
        D3DXMatrixIdentity(&m);
    else
        D3DXMatrixRotationAxis(&m, &axis, angle);
    return m;
}

D3DXMATRIX RotationBetween(const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &from, &to);
    const float dot = D3DXVec3Dot(&from, &to);
    if (D3DXVec3LengthSq(&axis) == 0.0f) {
        D3DXMATRIX m;
        // Same direction, a zero-length input or a NaN dot all take the identity.
        if (!(dot < 0.0f))
            return *D3DXMatrixIdentity(&m);
        // Opposite: half a turn about any axis square to `from`.
        const D3DXVECTOR3 x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f);
        // Crossing with x gives zero only when from lies along x, so y is tried next.
        D3DXVec3Cross(&axis, &from, &x);
        if (D3DXVec3LengthSq(&axis) == 0.0f)
            D3DXVec3Cross(&axis, &from, &y);
        return *D3DXMatrixRotationAxis(&m, &axis, kPi);
    }
    // The callers here pass unit vectors, so dot is the cosine; the clamp keeps rounding just past
    // ±1 from making acos return NaN.
    return RotationAbout(axis, std::acos(std::clamp(dot, -1.0f, 1.0f)));
}

SkyBody::SkyBody(PRender& render) : VertexObject(render)
{
    D3DXMatrixIdentity(&baseRotation);
}

SkyBody::~SkyBody() = default;

void SkyBody::SetEffectNames(const std::string& first, const std::string& second)
{
    effectNames[0] = first;
    effectNames[1] = second;
}

void SkyBody::AddTexture(const std::string& path)
{
    textureNames.push_back(path);
}

void SkyBody::SetOrbitAxis(const D3DXVECTOR3& axis)
{
    orbitAxis = Unit(axis);
    baseRotation = RotationBetween(D3DXVECTOR3(0.0f, 0.0f, 1.0f), orbitAxis);
}

void SkyBody::Build(float h)
{
    // Each row holds the x sign, the z sign, u and v: the quad lies flat in y = 0, so h = 2 gives
    // corners (-2, 0, -2) to (2, 0, 2) with texture coordinates 0 to 1.
    static constexpr float kCorners[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1}};
    std::vector<MeshVertex> quad(4);
    for (size_t i = 0; i < 4; ++i) {
        MeshVertex& v = quad[i];
        v.x = kCorners[i][0] * h;
        v.y = 0.0f;
        v.z = kCorners[i][1] * h;
        v.nx = v.ny = v.nz = 1.0f;
        v.diffuse = 0xFF000000u | kBodyColour;
        v.u0 = kCorners[i][2];
        v.v0 = kCorners[i][3];
    }
    SetGeometry(quad, {0, 1, 2, 0, 2, 3}, false);
    if (textureIndex >= 0 && static_cast<size_t>(textureIndex) < textureNames.size())
        LoadTexture(textureNames[static_cast<size_t>(textureIndex)]);
    LoadEffect(effectNames[1]);
}

void SkyBody::NextTexture()
{
    if (textureNames.empty())
        return;
    // Wraps past the last name, so with three textures the index runs 0, 1, 2, 0; a negative index
    // also restarts at 0.
    if (++textureIndex >= static_cast<int32_t>(textureNames.size()) || textureIndex < 0)
        textureIndex = 0;
    LoadTexture(textureNames[static_cast<size_t>(textureIndex)]);
}

void SkyBody::SelectEffect(int32_t index)
{
    if (index != 0 && index != 1)
        return;
    effectIndex = index;
    LoadEffect(effectNames[index]);
}

void SkyBody::SetAlpha(int32_t alpha)
{
    // The alpha fills the top byte over the body colour, so 128 puts 0x80 there; only the first
    // four working vertices change.
    const D3DCOLOR colour = static_cast<D3DCOLOR>(alpha) << 24 | kBodyColour;
    for (size_t i = 0; i < workingVertices.size() && i < 4; ++i)
        workingVertices[i].diffuse = colour;
}

void SkyBody::Render(float dt)
{
    // Orbit.
    const float a = orbitPhase - keyframeAngle + kPi;
    // The base rotation acts first and carries z onto the orbit axis, so (r, 0, 0), square to z,
    // lands square to the axis. The turn about the axis then keeps it on a circle of radius r.
    const D3DXMATRIX orbit = baseRotation * RotationAbout(orbitAxis, a);
    orbitPosition = Point(D3DXVECTOR3(orbitRadius, 0.0f, 0.0f), orbit);
    const D3DXVECTOR3 p = orbitPosition;

    // Face the origin: the quad's face (the y axis) turned onto the way in.
    const D3DXVECTOR3 n = Unit(-p);
    const D3DXMATRIX faceIn = RotationBetween(D3DXVECTOR3(0.0f, 1.0f, 0.0f), n);
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, keyframeScale, keyframeScale, keyframeScale);
    m *= faceIn;

    // Upright: turn the quad's z axis, as the facing left it, onto the way
    // up as seen from the origin.
    D3DXMATRIX quarter;
    D3DXMatrixRotationY(&quarter, kHalfPi);
    // The level inward direction, turned a quarter about y, gives a level axis square to it;
    // turning the inward direction a quarter about that axis gives the up direction u.
    const D3DXVECTOR3 w = Point(Unit(D3DXVECTOR3(-p.x, 0.0f, -p.z)), quarter);
    const D3DXVECTOR3 u = Unit(Point(-p, RotationAbout(w, kHalfPi)));
    const D3DXVECTOR3 zTurned = Point(D3DXVECTOR3(0.0f, 0.0f, 1.0f), faceIn);
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, p.x, p.y, p.z);
    // Scale and both turns come before the move, so they act about the quad's centre rather than
    // the origin.
    m = m * RotationBetween(zTurned, u) * place;

    TransformVertices(m);
    SetGeometry(sourceVertices, indices, true);
    Draw(dt);
}
