#pragma once
// The sky of a level: a dome coloured from keyframes and brightened toward
// the sun, sky bodies orbiting the viewer, and a weather walk over cloud
// layers that fades cloud sets in and out and blends the sky toward an
// overcast variant. It draws itself before the scene and hands the scene its
// fog colour, ambient colour and sun light.
#include "PCloud.h"
#include "PSkyBody.h"
#include "PVertexObject.h"

#include <map>
#include <string>
#include <vector>

// The render parts' skyAnimated, 1 at first: the sky moves by the scaled
// frame time each frame; 0: it holds its start keyframe and its weather fades
// stand still. Their skySunPosition: where the sun is, written by the sky each
// frame it has a body; the dome of the next frame is brightened toward it and
// the lens flare reads it.

// The state of the sky at one point of its cycle. Colours are 0 to 255,
// angles in radians.
struct SkyKeyframe {
    std::vector<D3DXVECTOR3> gradientColours; // from the horizon band upward
    float duration = 0;
    float domeAngle = 0;
    float domeAlpha = 0;
    std::vector<float> bodyAngles;
    std::vector<float> bodyScales;
    std::vector<int32_t> bodyEffects;      // 0 or 1: which body effect from this keyframe on
    std::vector<int32_t> bodyTextureSteps; // 1: the body's next texture when the keyframe begins
    D3DXVECTOR3 ambientColour;
    D3DXVECTOR3 sunColour;
    D3DXVECTOR3 colour3;
    D3DXVECTOR3 colour4;
    D3DXVECTOR3 fogColour;
    float fogValue1 = 0;
    float fogValue2 = 0;
    float value3 = 0;
    int32_t doubleFlag = 0;      // the sun and ambient colours were doubled at load
    int32_t overcastChannel = 0; // the colour component overcast colours derive from
};

class Skyscape : public VertexObject {
  public:
    // Drawn through `render`, which owns it.
    explicit Skyscape(PRender& render);
    ~Skyscape() override;

    // Reads "Data\Clouds\<fileName>" and builds the sky. A file that cannot
    // be read or that fails the checks (no keyframes, fewer than two gradient
    // colours, 1 to 200 segments and at least four per colour band, positive
    // durations, a start index not below 0, every body with a texture and
    // effect indices 0 or 1, counts the file holds) gives a sky that is not
    // drawn. A cloud-layer table that cannot drive the weather (fewer than
    // two entries, an entry with no other entry it could change to, a spread
    // too small to draw from, a fade time not above 0, a set the sky did not
    // load) gives a sky without weather. The dome's second effect is loaded
    // in every case.
    void Load(const std::string& fileName);
    // Once per frame before the scene, with the frame time; nothing on a sky
    // that is not drawn.
    virtual void Render(float dt);

    // The sky passed the load checks and draws.
    bool IsValid() const { return valid_; }
    // The cloud-layer table drives the weather.
    bool HasWeather() const { return weather_; }

    void BuildDome(float radius, int32_t segments, const D3DXVECTOR3& centre, float heightScale);
    // Dome update: recolours the dome from the colours and the published sun
    // position, then turns its working copy about the centre.
    void UpdateDome(const std::vector<D3DXVECTOR3>& colours, float alpha, float angle);
    void BeginTransition();
    void NextCloudSet();
    // A duration for the active entry: its mean give or take its spread.
    float DrawChangeTime() const;

    float domeRadius = 0;
    int32_t domeSegments = 0;
    float domeHeightScale = 0;
    D3DXVECTOR3 domeCentre;
    std::vector<SkyKeyframe> keyframes;
    int32_t gradientCount = 0;
    int32_t ringsPerBand = 0;
    SkyKeyframe rate;
    SkyKeyframe state;
    SkyKeyframe overcast;
    int32_t currentKeyframe = 0;
    float keyframeClock = 0;
    float timeScale = 4.0f;
    std::vector<SkyBody*> bodies;
    std::map<std::string, CloudSet*> cloudSets;
    CloudLayer cloudLayer;
    CloudLayerEntry activeEntry;
    float weatherTimer = 0;
    float nextChangeTime = 0;
    int32_t currentEntry = 0;
    float fadeValue = 0;
    bool fadingIn = false;
    std::vector<CloudSet*> activeSets;
    VolumeCloud clouds;

  private:
    // The steps of Render.
    void AdvanceState(float s, bool isOvercast);
    D3DXVECTOR3 Shown(D3DXVECTOR3 SkyKeyframe::*colour, bool isOvercast, float f) const;
    void ColourDome(bool isOvercast, float f);
    void DrawBodies(float s, bool isOvercast, float f);
    void WeatherStep();
    bool WeatherTableUsable() const;

    bool valid_ = false;
    bool weather_ = false;
    // The overcast frame's dome colours: one per gradient colour, made at load.
    std::vector<D3DXVECTOR3> overcastDomeColours_;
};
