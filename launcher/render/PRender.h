#pragma once
// The renderer: the device and the state every drawing part shares (default
// device states, numbered cameras, the frame's lights, ambient and fog
// colours, screen fade, debug lines, motion-blur grid), a cache of static
// vertex and index buffers by mesh name, and the loading screen.
#include "PCamera.h"
#include "PCoreParts.h"
#include "PLevelBase.h"
#include "PMeshVertex.h"
#include "PObject.h"
#include "PRenderParts.h"
#include "PVertexObject.h"
#include "d3dx9.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class Skyscape;

struct CameraEntry {
    int32_t changeCount = 0;
    int32_t number = 0;
    CPObjectRef camera; // a CPBaseCamera, or empty
    bool usesFixedMatrix = false;
    D3DXMATRIX fixedMatrix;
};

// One cached mesh: its buffers and copies of what went into them. The
// render objects that draw from it share it with the cache: a record the
// cache let go (its buffers released when a level stops) stays valid for
// them, with empty buffers, so that it is simply not drawn.
struct StaticBufferPair : std::enable_shared_from_this<StaticBufferPair> {
    std::string name; // the lower-cased cache key
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
};

// A pre-transformed screen vertex (XYZRHW | DIFFUSE | TEX1, 28 bytes).
struct ScreenVertex {
    float x = 0, y = 0, z = 0, rhw = 0;
    D3DCOLOR colour = 0;
    float u = 0, v = 0;
};
static_assert(sizeof(ScreenVertex) == 28);
constexpr DWORD kScreenVertexFvf = 0x144;

class FrameDrawPass;
class PRenderQueue;

class PRender {
  public:
    static constexpr int kMaxLights = 30;

    // Takes a reference to the device; reads its maximum anisotropy and the
    // screen size of the settings for the blur grid. What it draws takes the
    // settings, clocks and running level of `core`, and the materials,
    // effects and particles of `parts`; both outlive it.
    PRender(CoreParts& core, RenderParts& parts, IDirect3DDevice9* device, int32_t gridColumns = 16,
            int32_t gridRows = 12);
    ~PRender();
    PRender(const PRender&) = delete;
    PRender& operator=(const PRender&) = delete;

    CoreParts& Core() const { return core_; }
    RenderParts& Parts() const { return parts_; }

    void SetDefaultStates();
    void SetFilterStates();
    void SetCamera(int number, const CPObjectRef& camera);
    void SetCameraMatrix(const D3DXMATRIX* m, int number);
    void SetFade(float f);
    void DrawLine(D3DCOLOR colour, const D3DXVECTOR3* from, const D3DXVECTOR3* to);
    void ApplyLights();
    void SetAmbient(D3DCOLOR c, float r, float g, float b);
    void ProjectToScreen(D3DXVECTOR3* out, const D3DXVECTOR3* p) const;
    void UpdateBlurGrid(float y);
    // The record cached under the lower-cased name, made on first use. Null
    // (and nothing cached) when a count is not positive or the device cannot
    // make or fill a buffer: the caller keeps drawing its own geometry.
    StaticBufferPair* GetStaticBuffers(const std::string& name, const MeshVertex* vertices,
                                       const uint16_t* indices, int vertexCount, int indexCount);
    // Releases every cached vertex and index buffer and empties the cache.
    // Records still held by render objects keep their copies, with empty
    // buffers, until RestoreStaticBuffers or their last holder goes.
    void ReleaseStaticBuffers();
    // Makes the buffers of the released records that are still held again
    // from their copies and files them back, unless the cache has made a new
    // record of that name since (the old holders then draw nothing).
    void RestoreStaticBuffers();
    void ShowLoadingScreen(int percent);
    // Amount 0 switches motion blur off, any other amount on.
    void SetMotionBlur(float amount);
    void SetBlurAlpha(uint8_t alpha) { blurAlpha = alpha; }
    // The material of planar shadows, made on first use.
    CPObjectRef GetShadowMaterial();

    IDirect3DDevice9* GetDevice() const { return device; }

    // The render queue, which holds the dynamic buffer ring.
    CPObjectRef GetRenderQueue();
    PRenderQueue* RenderQueue() const { return renderQueue_.get(); }
    // The holder of the dynamic buffer ring (the render queue).
    CPObjectRef GetDynamicBuffers();
    // Starts a fill of the ring: locks the current pair whole and, when that
    // succeeds, forgets what earlier fills appended. False when already
    // locked or the lock failed.
    bool LockDynamicRing();
    // Ends the fill and moves the ring on to its next pair.
    void UnlockDynamicRing();
    // A frame: BeginFrame empties the queue's blocks; the game queues what it
    // draws; RenderFrame draws it all and presents it (see PFramePass.h).
    // False when the device is lost and nothing was drawn.
    void BeginFrame();
    bool RenderFrame(float frameTime);
    FrameDrawPass* FramePass() const { return framePass_.get(); }
    // Lays the car's shadow on the ground under it (see PFootprint.h).
    void ProjectFootprint(const CPObjectRef& shadowObject, const D3DXMATRIX* world,
                          const CPObjectRef& physics);
    // Replaces the sky with the one of "skyscape<n>.txt" (loaded whatever
    // its file holds; a sky that failed its checks is kept but not drawn).
    void LoadSky(int n);
    // The sky held, or null before the first LoadSky. The frame pass calls
    // its Render with the frame time before the scene when it IsValid.
    Skyscape* GetSky() const { return sky.get(); }

    std::unordered_map<std::string, std::shared_ptr<StaticBufferPair>> staticBuffers;
    int32_t motionBlurOn = 0;
    float motionBlurAmount = 0;
    uint8_t blurAlpha = 255;
    float lightCoefficient = 0;
    bool hasLines = false;
    std::vector<MeshVertex> lines;
    // The frame's lights: the list the core's light submissions append to
    // while this renderer exists.
    FrameLights frameLights;
    std::array<D3DLIGHT9, kMaxLights>& lights = frameLights.lights;
    int32_t& lightCount = frameLights.count;
    IDirect3DDevice9* device;
    std::map<int32_t, CameraEntry> cameras;
    float fade = 255; // full brightness, the maximum fade
    int32_t maxFade = 255;
    D3DCOLOR ambientColour = 0;
    float ambientValues[4] = {0, 0, 0, 1.0f};
    int32_t gridColumns;
    int32_t gridRows;
    std::vector<ScreenVertex> blurGrid;   // (columns + 1) x (rows + 1), row by row
    std::vector<D3DXVECTOR2> blurOffsets; // per grid vertex, away from the blur centre
    float radialBlurAmount = 0;
    int32_t maxAnisotropy = 0;
    D3DXMATRIX viewProjection;
    D3DLIGHT9 directionalLight{};
    IDirect3DTexture9* backPicture = nullptr;
    IDirect3DTexture9* loadingBar = nullptr;
    D3DCOLOR fogColour = 0;
    int32_t tuningIndex = 0; // the car parameter the tuning keys change
    // Objects the scene quadtree's leaves handed to the render queue.
    int32_t drawingStatistics = 0;
    // Calls of ApplyLights so far: the frame pass applies the lights itself
    // when the sky did not.
    int32_t lightsApplied = 0;
    std::unique_ptr<Skyscape> sky;
    // What the sky draws through: this renderer's device while it is filed.
    SkyDrawer skyDrawer;

  private:
    IDirect3DTexture9* LoadScreenTexture(const char* path);
    // Makes and fills the record's two buffers from its copies.
    bool MakeStaticBuffers(StaticBufferPair& record);

    // Released records, for RestoreStaticBuffers while someone holds them.
    std::vector<std::weak_ptr<StaticBufferPair>> releasedStaticBuffers_;

    CoreParts& core_;
    RenderParts& parts_;
    std::unique_ptr<PRenderQueue> renderQueue_;
    std::unique_ptr<FrameDrawPass> framePass_;
    CPObjectRef shadowMaterial_;
    // The screen camera of the default states, replaced by each call.
    std::unique_ptr<CPBaseCamera> screenCamera_;
};

// Files `render` (whose owner keeps it) as the parts' renderer, with its
// light list in its core parts, and its sky draws through its device (the
// renderer it replaces draws no sky); null files none.
void FileRender(RenderParts& parts, PRender* render);
