#pragma once
// The sky's clouds: cloud models of particles read from cloud files, the
// cloud sets that group and place them, the table of cloud layers the weather
// walks over, and the drawable that shows the clouds of the active sets as
// camera-facing quads.
#include "PVertexObject.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class CloudModel;
struct GameFiles;

struct CloudParticle {
    D3DXVECTOR3 position; // from the cloud's origin, scaled and turned
    int32_t integer1 = 0;
    int32_t integer2 = 0;
    float value = 0;
    D3DXVECTOR3 normal; // from the particle's centre toward the particle
    float size1 = 0;
    float size2 = 0;
    CloudModel* owner = nullptr;
};

class CloudModel {
  public:
    CloudModel() = default;
    virtual ~CloudModel() = default;
    CloudModel(const CloudModel&) = delete;
    CloudModel& operator=(const CloudModel&) = delete;

    // Reads "Data\Clouds\<name>", scaled and turned by angle about z. A file
    // that is missing, announces more than it holds or names a centre it does
    // not have gives a cloud without particles and with the default values.
    void Load(GameFiles& files, const std::string& name, float scale, float angle);

    std::vector<CloudParticle> particles;
    float fadeStart = 0.0f;
    float fadeEnd = 255.0f;
    bool leaving = false;
    bool arriving = false;
    float value2 = 20.0f;
    float value1 = 20.0f;
    float shading[6] = {128.0f, 128.0f, 128.0f, 128.0f, 128.0f, 128.0f};
    float halfHeight = 0;
    float radius = 0;
    D3DXVECTOR3 position;
    bool updateFlag1 = false;
    float scale = 1.0f;
    float angle = 0;
    D3DXVECTOR3 basePosition;
    bool updateFlag2 = false;
};

struct CloudLayerEntry {
    float fadeTime = 0;     // of the fade in and out, in sky time
    float meanDuration = 0; // in scaled time
    float spread = 0;       // relative
    std::string setName;
    int32_t parameter1 = 0, parameter2 = 0;
    float parameter3 = 0, parameter4 = 0;
    int32_t parameter5 = 0;
    float parameter6 = 0;
    int32_t parameter7 = 0, parameter8 = 0;
    int32_t overcast = 0;
    float probability = 0;
    int32_t parameter9 = 0;
};

class CloudLayer {
  public:
    virtual ~CloudLayer() = default;
    // Reads the table from "Data\Clouds\<name>"; a missing file, or one that
    // announces more entries than it holds, leaves it as it was (empty).
    void Load(GameFiles& files, const std::string& name);

    std::vector<CloudLayerEntry> entries;
};

class CloudSet {
  public:
    CloudSet() = default;
    virtual ~CloudSet();
    CloudSet(const CloudSet&) = delete;
    CloudSet& operator=(const CloudSet&) = delete;

    // Reads "Data\Clouds\<name>" and loads its clouds. A missing file, or one
    // that announces more clouds than it holds, leaves the set as it was
    // (without clouds). False only when the file is not there.
    bool Load(GameFiles& files, const std::string& name);
    // Shows or hides the set's clouds; with reset their fade restarts from
    // clear (shown) or from solid (hidden).
    void SetFade(bool show, bool reset);

    std::vector<std::pair<CloudModel*, float>> clouds; // owned models, each with its value
    std::vector<CloudModel*> models;
    D3DXVECTOR3 offset;
    float setValue1 = 0;
    int32_t setValue2 = 0;
    D3DXVECTOR3 setVector;
    float setValue3 = 0;
    bool shown = false;
    bool hidden = false;
    bool activation = false;
};

// The drawable of the clouds. Each frame it shows one quad per particle of
// the active sets, facing the camera of the device's view, centred on the
// cloud's position plus the particle's, of half size `size1`. A cloud's fade
// value (0 solid, 255 clear) moves from its fade start to its fade end over
// the fade time once the weather raised its update flags; a leaving cloud
// moves on from where it was to clear. Quads past the buffers' size are
// dropped.
class VolumeCloud : public VertexObject {
  public:
    static constexpr size_t kMaxQuads = kMaxVertices / 4;

    explicit VolumeCloud(PRender& render);
    ~VolumeCloud() override;

    // The sets' clouds advanced by the sky step and drawn; the number of
    // quads drawn.
    size_t DrawClouds(const std::vector<CloudSet*>& sets, float fadeTime, float step);
    // The quad alpha of a cloud as last drawn (from its fade start before).
    int32_t CloudAlpha(const CloudModel* cloud) const;

    // Where each cloud's fade stands.
    struct Fade {
        float value = 0; // 0 solid .. 255 clear
        float from = 0;
        float to = 0;
        float clock = 0;
        bool running = false;
    };
    std::map<const CloudModel*, Fade> fades;

  private:
    std::vector<MeshVertex> quads_;
    std::vector<uint16_t> quadIndices_;
};
