/*
 * Keeps a physics record in its state's living list from construction to destruction. It collects
 * the settings and shapes a body is built from, with every mass divided by the state's mass scale.
 * The bodies themselves are set on it from outside. SetupBody then applies inertia, mass and owner
 * placement, and the controller callback imposes the override each step.
 */
#include "PPhysicData.h"

#include "PGameObject.h"
#include "PKernel.h"
#include "PObjectRecords.h"
#include "ne_common.h"

namespace {
// With a mass scale of 4, a mass of 200 is stored as 50.
float Scaled(const ObjectRecords& records, float mass)
{
    return mass / static_cast<float>(records.massScale);
}
neV3 ToNe(const D3DXVECTOR3& v)
{
    return {v.x, v.y, v.z, 0.0f};
}
neQ ToNe(const D3DXQUATERNION& q)
{
    return {q.x, q.y, q.z, q.w};
}
} // namespace

CPPhysicData::CPPhysicData(ObjectRecords& records, CPGameObject* owner) : CPObject(records), owner_(owner)
{
    std::vector<CPPhysicData*>& living = Records().physicData;
    // The index is taken before the push so the destructor can remove this entry without a search.
    livingIndex_ = living.size();
    living.push_back(this);
}

CPPhysicData::~CPPhysicData()
{
    // The host is told first, while the record is still whole.
    if (host_)
        host_->Forget(*this);
    std::vector<CPPhysicData*>& living = Records().physicData;
    // Swap with the last entry: destroying A in [A, B, C] moves C to slot 0 and leaves [C, B];
    // when this record is last it overwrites itself and is popped.
    living[livingIndex_] = living.back();
    living[livingIndex_]->livingIndex_ = livingIndex_;
    living.pop_back();
}

const std::vector<CPPhysicData*>& CPPhysicData::Living(const ObjectRecords& records)
{
    return records.physicData;
}

void CPPhysicData::SetupBody()
{
    if (!rigidBody_)
        return;
    const float mass = settings_.mass;
    // The inertia tensor is set only for a positive mass; a mass of zero or below still reaches
    // SetMass.
    if (mass > 0.0f)
        rigidBody_->SetInertiaTensor(neBoxInertiaTensor(settings_.inertiaSize[0], settings_.inertiaSize[1],
                                                        settings_.inertiaSize[2], mass));
    rigidBody_->SetMass(mass);
    if (owner_) {
        rigidBody_->SetPos(ToNe(owner_->GetPositionRef()));
        rigidBody_->SetRotation(ne::Normalized(ToNe(owner_->GetRotationRef())));
    }
    // The controller pointer is kept, so repeated setups add it only once.
    if (wantsController_ && !controller_)
        controller_ = rigidBody_->AddController(this, 1);
    rigidBody_->UpdateBoundingInfo();
}

void CPPhysicData::RemoveFromWorld()
{
    if ((rigidBody_ || animatedBody_) && host_)
        host_->RemoveBody(*this);
}

void CPPhysicData::RigidBodyControllerCallback(neRigidBodyController*, float)
{
    // The controller and time step are unused; without the override nothing is imposed.
    if (!override_ || !rigidBody_)
        return;
    rigidBody_->SetAngularMomentum(ToNe(settings_.overrideAngularMomentum));
    rigidBody_->SetVelocity(ToNe(settings_.overrideVelocity));
}

void CPPhysicData::ForgetBodies()
{
    rigidBody_ = nullptr;
    animatedBody_ = nullptr;
    controller_ = nullptr;
    for (PhysicShape& shape : shapes_)
        shape.geometry = nullptr;
}

void CPPhysicData::SetBoxInertia(float sizeX, float height, float sizeY, float mass)
{
    settings_.inertiaSize[0] = sizeX;
    settings_.inertiaSize[1] = height;
    settings_.inertiaSize[2] = sizeY;
    settings_.mass = Scaled(Records(), mass);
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
    shape.massShare = Scaled(Records(), massShare);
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
    shape.massShare = Scaled(Records(), massShare);
    shapes_.push_back(shape);
}

void CPPhysicData::SetPosition(const D3DXVECTOR3& position)
{
    // An animated body takes precedence when both are set.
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
    // Geometries belong to the source's body, so the copy keeps none.
    for (PhysicShape& shape : shapes_)
        shape.geometry = nullptr; // the copy has no body yet
}
