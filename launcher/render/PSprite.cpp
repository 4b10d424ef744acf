/*
 * Builds a sprite's quad each frame. UpdateQuad uses the main view camera and viewLimit to decide
 * whether the sprite shows and which grey it gets. WriteGeometry runs that check again, turns a
 * square of half-width size to face the camera, places it at the owner's world position and spins
 * it by angle. It then passes the four vertices through the vertex effects, in the order they were
 * added, before writing them and six indices. The vertex and index counts also call UpdateQuad. A
 * light takes its position from its owner each time its record is read.
 */
#include "PSprite.h"

#include "PCamera.h"
#include "PGameObject.h"
#include "PStringUtil.h"

#include <algorithm>
#include <cmath>

namespace {

uint32_t ColourByte(float c)
{
    // Rounds to the nearest byte, so 0.5 gives 128 and anything above 1 gives 255.
    return static_cast<uint32_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// The low byte of x truncated to an integer, repeated in all four channels.
uint32_t Grey(float x)
{
    // Wraps negative and large values into a byte: 300 gives 44, and -1 gives 255.
    double m = std::isfinite(x) ? std::fmod(std::trunc(static_cast<double>(x)), 256.0) : 0.0;
    if (m < 0)
        m += 256.0;
    const auto b = static_cast<uint32_t>(m);
    // The byte goes into alpha as well as into red, green and blue, so a grey sprite is also that
    // translucent.
    return (b << 24) | (b << 16) | (b << 8) | b;
}

D3DXVECTOR3 WorldPosition(const CPGameObject& o)
{
    const D3DXMATRIX& m = o.GetWorldMatrix();
    // The translation row of the world matrix.
    return {m._41, m._42, m._43};
}

} // namespace

CPSprite::CPSprite(float s, CoreParts& core, const RenderParts& parts) : PRenderable(core, parts), size(s) {}

CPSprite::~CPSprite() = default;

void CPSprite::SetOwner(CPObjectRef owner)
{
    // A reference that is not a game object leaves whatever GetAs yields as the owner.
    owner_ = owner.GetAs<CPGameObject>();
    TreeChanged();
}

void CPSprite::SetColor(float r, float g, float b, float a)
{
    colour = (ColourByte(a) << 24) | (ColourByte(r) << 16) | (ColourByte(g) << 8) | ColourByte(b);
}

void CPSprite::AddVertexEffect(std::unique_ptr<CPStageModifier> effect)
{
    // A null effect is dropped, so Apply never meets a null entry.
    if (effect)
        effects_.push_back(std::move(effect));
}

bool CPSprite::UpdateQuad()
{
    quadComputed = 1;
    // The quad is built around the camera's view; without it nothing is drawn.
    CPPerspectiveCamera* camera = Parts().viewCamera;
    if (!camera || !owner_) {
        visible = 0;
        return false;
    }
    // A fixed fade of at least 0.1 sets the grey to -viewLimit*255: -0.5 gives 127.5, which
    // truncates to 0x7F7F7F7F. Fades between -0.1 and 0 hide the sprite.
    if (viewLimit < 0.0f) {
        if (viewLimit <= -0.1f) {
            visible = 1;
            colour = Grey(-viewLimit * 255.0f);
            return true;
        }
        visible = 0;
        return false;
    }
    // The colour is left as SetColor or the last frame set it.
    if (viewLimit == 0.0f) {
        visible = 1;
        return true;
    }
    D3DXVECTOR3 v = camera->GetEyeRef() - WorldPosition(*owner_);
    // Flattening the view vector to z = 0 makes the test ignore height differences between eye and
    // sprite.
    v.z = 0.0f;
    // The facing direction is turned by the topmost parent's rotation only, not by the owner's own
    // world matrix.
    CPGameObject* root = owner_;
    while (root->GetParentObject())
        root = root->GetParentObject();
    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &root->GetRotationRef());
    D3DXVECTOR3 d;
    D3DXVec3TransformCoord(&d, &facing, &rotation);
    D3DXVec3Normalize(&d, &d);
    D3DXVec3Normalize(&v, &v);
    const float a = std::fabs(SafeAcos(D3DXVec3Dot(&d, &v)));
    if (a > viewLimit) {
        visible = 0;
        return false;
    }
    visible = 1;
    // The grey falls from 255 facing on to 76 at the limit: with viewLimit 1 and a = 0.5, (1 -
    // 0.35) * 255 gives 165.
    colour = Grey((1.0f - a / viewLimit * 0.7f) * 255.0f);
    return true;
}

void CPSprite::WriteGeometry(MeshVertex* vertexDst, uint16_t* indexDst, uint16_t baseVertex, int)
{
    if (!UpdateQuad()) {
        quadComputed = 0;
        return;
    }
    // The inverse view gives the camera's axes. Its translation is then replaced so that the quad
    // stands at the owner but faces the camera.
    D3DXMATRIX m = Parts().viewCamera->inverseView;
    const D3DXVECTOR3 p = WorldPosition(*owner_);
    m._41 = p.x;
    m._42 = p.y;
    m._43 = p.z;
    D3DXMATRIX spin;
    D3DXMatrixRotationZ(&spin, angle);
    // In D3DX's row-vector order the spin applies first, turning the quad in its own plane before
    // it is oriented.
    m = spin * m;

    const D3DXVECTOR3 corners[4] = {{-size, -size, 0}, {size, -size, 0}, {size, size, 0}, {-size, size, 0}};
    // Corners 0 to 3 run counter-clockwise from (-size, -size), taking ua/va at the first corner
    // and ub/vb at the third.
    const float us[4] = {ua, ub, ub, ua};
    const float vs[4] = {va, va, vb, vb};
    MeshVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        D3DXVECTOR3 w;
        D3DXVec3TransformCoord(&w, &corners[i], &m);
        quad[i].x = w.x;
        quad[i].y = w.y;
        quad[i].z = w.z;
        quad[i].u0 = us[i];
        quad[i].v0 = vs[i];
        quad[i].diffuse = colour;
    }
    // Each effect rewrites the quad in place and advances its own state by the frame time.
    for (const auto& effect : effects_)
        effect->Apply(quad, quad, 4, Core().clocks.frameTime);
    std::copy(quad, quad + 4, vertexDst);
    // Two triangles share the diagonal from corner 0 to corner 2.
    const uint16_t order[6] = {0, 2, 1, 0, 3, 2};
    for (int i = 0; i < 6; ++i)
        indexDst[i] = static_cast<uint16_t>(baseVertex + order[i]);
    quadComputed = 0;
}

std::unique_ptr<CPObject> CPSprite::CopyFor(CPGameObject* owner) const
{
    // Colour and texture rectangle start afresh, as a new sprite's.
    auto copy = std::make_unique<CPSprite>(size, Core(), Parts());
    copy->owner_ = owner;
    copy->material_ = material_;
    copy->angle = angle;
    copy->facing = facing;
    copy->viewLimit = viewLimit;
    for (const auto& effect : effects_)
        copy->effects_.push_back(effect->Clone());
    return copy;
}

D3DLIGHT9* CPLight::GetLightRecord()
{
    if (owner_) {
        // Without an owner the record keeps whatever position it last had.
        const D3DXMATRIX& m = owner_->GetWorldMatrix();
        record.Position.x = m._41;
        record.Position.y = m._42;
        record.Position.z = m._43;
    }
    return &record;
}

std::unique_ptr<CPObject> CPLight::CopyFor(CPGameObject* owner) const
{
    auto copy = std::make_unique<CPLight>(Records());
    copy->record = record;
    copy->owner_ = owner;
    return copy;
}
