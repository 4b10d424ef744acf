#pragma once
// Shots: the projectile-like objects that object groups hand out (bullets,
// rockets, plasma, explosions) share a kind, an optional launch sound, the
// launch position, direction and value, and a model turned along the flight
// direction. The lightning bolt is the one shot built here: it grows from its
// launch point, is drawn as a strip facing the chase camera and ends when it
// strikes a car or has run its range.
#include "PObjectGroups.h"
#include "PVector.h"
#include "PWorldServices.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPRenderObject;

class CPShot : public SpawnableObject {
  public:
    // A shot of the running level of `services`, whose parts it uses.
    CPShot(const WorldServices& services, std::string kind);
    ~CPShot() override;

    // One frame of flight; false once the shot is spent.
    virtual bool Update() = 0;
    const std::string& GetKind() const { return kind_; }
    // The last string is the sound parameter "name,mode": "none" keeps the
    // shot silent, mode "2d" loads a plain sound, any other mode a 3D one.
    // Always true.
    virtual bool SetParameters(const std::vector<std::string>& parameters);
    // Stores the launch, turns the model's -y axis onto the direction and
    // plays the sound (placed at the launch point unless it is plain). The
    // owner and the extra word are not kept.
    void Launch(const Vector3& position, const Vector3& direction, float value, CPObjectRef owner,
                int32_t extra) override;

    const Vector3& GetLaunchPosition() const { return position_; }
    const Vector3& GetLaunchDirection() const { return direction_; }
    float GetValue() const { return value_; }
    bool Is2D() const { return flag2D_; }
    const std::string& GetSoundName() const { return soundName_; }
    CPObject* GetSound() const { return sound_.Get(); }
    CPRenderObject* GetShotMesh() const;

  protected:
    WorldServices services_;
    Vector3 position_;
    Vector3 direction_;

  private:
    std::string kind_;
    CPObjectRef sound_;
    std::string soundName_;
    float value_ = -1.0f;
    bool flag2D_ = false;
    CPObjectRef shotMesh_;
};

class CPLightning : public CPShot {
  public:
    static constexpr float kRange = 20.0f;

    explicit CPLightning(const WorldServices& services) : CPShot(services, "lightning") {}
    ~CPLightning() override;

    // A lightning is never copied.
    std::unique_ptr<SpawnableObject> Clone() override { return nullptr; }
    // Steps the bolt; true while it flies.
    bool Update() override;
    // Nine strings: target group ("enemy" or other), speed, strength,
    // half-width, texture, effect, material kind, hit group, sound. Builds
    // the bolt strip, then the shot's sound.
    bool SetParameters(const std::vector<std::string>& parameters) override;
    void Launch(const Vector3& position, const Vector3& direction, float value, CPObjectRef owner,
                int32_t extra) override;
    // Advances the head by one frame: 1 while it flies, 0 when it struck a
    // car (given back in hit; the hit group bursts at the head, which stays),
    // -1 once it has run its range.
    int32_t Step(CPObjectRef& hit);

    float speed = 0.0f;
    float strength = 0.0f;
    float travelled = 0.0f;
    int32_t word1 = 0;
    std::string hitGroup;
    std::string texture;
    std::string effect;
    bool playerTarget = true;
    int32_t materialKind = 0;
    Vector3 start;
    float halfWidth = 0.0f;
    int32_t word2 = 0;
    float parameter8 = 0.0f;
    CPObjectRef bolt;

    CPRenderObject* GetBolt() const;
    const Vector3& GetHead() const { return position_; }
};
