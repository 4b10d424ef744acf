#pragma once
// The level's chase camera: two perspective views (the scene view, and the
// same eye with a far plane of 2000) that follow a car from behind and above,
// eased frame by frame, or sit at a fixed point on the car (in-car view).
#include "PCamera.h"
#include "PObject.h"
#include "PVector.h"
#include "PWorldServices.h"

#include <cstdint>
#include <memory>
#include <string>

class CPLevel;

// What a chase update reads from the level and the followed car each frame.
struct ChaseInputs {
    Vector3 followedForward{0.0f, -1.0f, 0.0f}; // the followed car's forward vector
    float carSlide = 0.0f;                      // the followed car's slide state
    float carSteering = 0.0f;                   // the followed car's steering input
    bool gameOver = false;                      // the camera then turns to the track
    float pathAngle = 0.0f;                     // the track's direction at the followed car
    float viewSwitchTime = 0.0f;                // seconds since the view mode last changed
};

class CPCamera : public CPObject {
  public:
    static constexpr float kDegrees = 0.017453292f; // radians per degree
    static constexpr float kSecondViewFar = 2000.0f;

    // Makes both views (near 1, up +Z; view 1's far plane is the view
    // distance setting) and files view 1 as the current view camera (the
    // slot `currentView`, which outlives the camera). The camera of the
    // running level of `services`, whose renderer it files its views in.
    CPCamera(const WorldServices& services, CPPerspectiveCamera*& currentView);
    // Releases the views and the level tree; a view still filed in the
    // renderer's camera table or as the current view camera is taken out.
    ~CPCamera() override;

    size_t GetObjectSize() const override { return sizeof(CPCamera); }
    std::string GetTypeName() const override { return "CPCamera"; }

    // The target distance; the current one too while it is exactly 0.
    void SetDistance(float distance);
    void SetHeading(float newHeading);
    void SetPitch(float newPitch);
    // The field of view the chase eases toward, in degrees; the first one
    // (while the current one is exactly 0) takes effect in both views at once.
    void SetFieldOfView(float degrees);
    // Holds a further reference to the level tree; the camera does not use it.
    void SetLevelTree(CPObjectRef tree);
    void SetInCarView(const Vector3& eye, const Vector3& lookAt, const Vector3& up);

    // A reference to view 1, the scene view.
    CPObjectRef GetMainView() const { return view1; }
    CPPerspectiveCamera* GetFirstView() const { return first_.get(); }
    CPPerspectiveCamera* GetSecondView() const { return second_.get(); }
    // Files view 1 or view 2 in the renderer's camera table under the id.
    void AttachFirstView(int32_t cameraId);
    void AttachSecondView(int32_t cameraId);

    // One frame: the in-car points, or the eased chase from behind the
    // followed car, written into both views. Reads the current level.
    void Update();
    void Update(const ChaseInputs& inputs);

    // Fields, in the order the race step and the camera script functions
    // know them. Angles in radians unless marked.
    float slideOffset = 0.0f;
    float currentDistance = 0.0f;
    float targetDistance = 0.0f;
    float heading = -1.5707964f;
    float pitch = 0.0f;
    uint8_t changed = 1;
    float currentFov = 0.0f; // degrees
    float targetFov = 0.0f;  // degrees
    Vector3 targetPoint{0.0f, 0.0f, 0.0f};
    CPObjectRef view1;
    CPObjectRef levelTree;
    uint8_t inCarView = 0;
    CPObjectRef view2;
    float speed = 0.0f;
    // 0 means no speed term: the reach is the current distance.
    float distanceDivisor = 0.0f;
    Vector3 inCarLookAt{0.0f, 0.0f, 0.0f};
    Vector3 inCarEye{0.0f, 0.0f, 0.0f};
    Vector3 inCarUp{0.0f, 0.0f, 0.0f};
    float targetPitch = 0.0f;
    float smoothedPitch = 0.0f;
    float smoothedHeading = 0.0f;

  private:
    void UpdateInCar();
    void UpdateChase(const ChaseInputs& inputs);
    // The steps of a chase update.
    void EaseLens(float dt);
    void FollowHeading(const ChaseInputs& inputs, float dt);
    Vector3 PlaceEye(float orbit);
    void TiltByPitch(const Vector3& up);

    WorldServices services_;
    CPPerspectiveCamera*& currentView_;
    // The camera made its views; the destructor releases the references above
    // before these delete them.
    std::unique_ptr<CPPerspectiveCamera> first_;
    std::unique_ptr<CPPerspectiveCamera> second_;
};
