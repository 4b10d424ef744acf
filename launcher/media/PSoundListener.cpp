/*
 * Keeps the DirectSound 3D listener at the camera. The constructor gets the listener from a 3D
 * primary buffer. Follow reads the listener's current parameters, overwrites position, facing and
 * velocity, and writes them back with immediate effect.
 */
#include "PSoundListener.h"

#include <cmath>

CPSoundListener::CPSoundListener(IDirectSound* device)
{
    if (!device)
        return;
    DSBUFFERDESC desc;
    desc.dwSize = kDsBufferDescSize;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    if (FAILED(device->CreateSoundBuffer(&desc, &primary_, nullptr))) {
        primary_ = nullptr;
        return;
    }
    // A failed query leaves the listener empty.
    primary_->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener_));
}

CPSoundListener::~CPSoundListener()
{
    if (listener_)
        listener_->Release();
    if (primary_)
        primary_->Release();
}

void CPSoundListener::Follow(const CPPerspectiveCamera* camera, float frameSeconds)
{
    if (!listener_ || !camera)
        return;
    DS3DLISTENER l;
    l.dwSize = kDs3dListenerSize;
    // Reading first keeps every other listener parameter as it was.
    if (FAILED(listener_->GetAllParameters(&l)))
        return;
    const D3DXVECTOR3 eye = camera->eye;
    D3DXVECTOR3 front = camera->target - eye;
    if (D3DXVec3Length(&front) > 0) {
        D3DXVec3Normalize(&front, &front);
        // The top: the camera's up without its part along the facing.
        D3DXVECTOR3 top = camera->up - front * D3DXVec3Dot(&camera->up, &front);
        // An up vector parallel to the facing leaves no top, so the previous facing is kept.
        if (D3DXVec3Length(&top) > 0) {
            D3DXVec3Normalize(&top, &top);
            l.vOrientFront = {front.x, front.y, front.z};
            l.vOrientTop = {top.x, top.y, top.z};
        }
    }
    D3DXVECTOR3 velocity(0, 0, 0);
    // The first call, or a zero frame time, gives zero velocity. An eye that moves 0.5 units over
    // 0.02 seconds gives 25 units per second.
    if (placed_ && frameSeconds > 0)
        velocity = (eye - lastEye_) / frameSeconds;
    l.vPosition = {eye.x, eye.y, eye.z};
    l.vVelocity = {velocity.x, velocity.y, velocity.z};
    listener_->SetAllParameters(&l, DS3D_IMMEDIATE);
    lastEye_ = eye;
    placed_ = true;
}
