#pragma once
// The listener of the 3D sounds, where the main view's camera is: at its eye,
// facing its target, its top the camera's up made square to the facing, its
// velocity the eye's move over the frame. The world's axes are the engine's:
// the 3D buffers' positions are world positions.
#include "PCamera.h"
#include "dsound_api.h"

class CPSoundListener {
  public:
    // The primary buffer with 3D control, and its listener; not ready when
    // the device gives none.
    explicit CPSoundListener(IDirectSound* device);
    ~CPSoundListener();
    CPSoundListener(const CPSoundListener&) = delete;
    CPSoundListener& operator=(const CPSoundListener&) = delete;

    bool IsReady() const { return listener_ != nullptr; }
    // Moves the listener to the camera (null: it stays where it is). A camera
    // whose eye is its target keeps the previous facing.
    void Follow(const CPPerspectiveCamera* camera, float frameSeconds);

  private:
    IDirectSoundBuffer* primary_ = nullptr;
    IDirectSound3DListener* listener_ = nullptr;
    bool placed_ = false;
    D3DXVECTOR3 lastEye_;
};
