#include "PPhysicData.h"

#include "PKernel.h"

namespace {
float Scaled(float mass) { return mass / static_cast<float>(MassScale); }
neV3 ToNe(const D3DXVECTOR3& v) { return {v.x, v.y, v.z, 0.0f}; }
neQ ToNe(const D3DXQUATERNION& q) { return {q.x, q.y, q.z, q.w}; }
} // namespace

void CPPhysicData::SetBoxInertia(float sizeX, float height, float sizeY, float mass)
{
    settings_.inertiaSize[0] = sizeX;
    settings_.inertiaSize[1] = height;
    settings_.inertiaSize[2] = sizeY;
    settings_.mass = Scaled(mass);
    settings_.overrideAngularMomentum = {};
    settings_.overrideVelocity = {};
}

void CPPhysicData::AddBox(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation, float sizeX,
                          float height, float sizeY, float massShare)
{
    PhysicShape shape;
    shape.kind = PhysicShape::kBox;
    shape.position = position;
    shape.rotation = rotation;
    shape.size[0] = sizeX;
    shape.size[1] = height;
    shape.size[2] = sizeY;
    shape.massShare = Scaled(massShare);
    shapes_.push_back(shape);
}

void CPPhysicData::AddCylinder(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation, float diameter,
                               float height, float massShare)
{
    PhysicShape shape;
    shape.kind = PhysicShape::kCylinder;
    shape.position = position;
    shape.rotation = rotation;
    shape.diameter = diameter;
    shape.size[0] = 5.0f;
    shape.size[1] = height;
    shape.size[2] = 5.0f;
    shape.massShare = Scaled(massShare);
    shapes_.push_back(shape);
}

void CPPhysicData::SetPosition(const D3DXVECTOR3& position)
{
    if (animatedBody_)
        animatedBody_->SetPos(ToNe(position));
    else if (rigidBody_)
        rigidBody_->SetPos(ToNe(position));
}

void CPPhysicData::SetRotation(const D3DXQUATERNION& rotation)
{
    if (animatedBody_)
        animatedBody_->SetRotation(ToNe(rotation));
    else if (rigidBody_)
        rigidBody_->SetRotation(ToNe(rotation));
}

void CPPhysicData::CopySettingsFrom(const CPPhysicData& source)
{
    settings_ = source.settings_;
    shapes_ = source.shapes_;
    for (PhysicShape& shape : shapes_)
        shape.geometry = nullptr; // the copy has no body yet
}
