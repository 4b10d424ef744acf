#pragma once
// The frame: the sky, then the cameras of the camera table in ascending
// number, each drawing the queued blocks of its material types with their
// effects, the planar shadows of the shadow casters, the debug lines, the
// motion blur (the previous picture, kept in a render-target texture, laid
// over the new one through the blur grid) and the screen fade, and Present. Static meshes draw from their
// cached buffers, meshes of the buffer ring from where the ring wrote them, and everything else is written
// into a dynamic buffer of the frame.
#include "PDeviceListener.h"
#include "d3dx9.h"

#include <cstdint>
#include <vector>

class CPBaseCamera;
class CPIVBlock;
class CPEffect;
class CPMaterial;
class PRender;
class PRenderQueue;
class PRenderable;
struct CameraEntry;

class FrameDrawPass : public DeviceListener {
  public:
    // Vertices and indices the frame's dynamic buffer holds at once.
    static constexpr uint32_t kFrameVertices = 65536;
    static constexpr uint32_t kFrameIndices = 3 * 65536;
    // The camera of the scripts' default view: it draws only while no level
    // runs, so that a menu camera left set never draws a race.
    static constexpr int kMenuCamera = 19;
    // The view whose fixed matrix flattens shadow casters onto the ground.
    static constexpr int kShadowCamera = 16;
    // The screen's camera: pixels to the unit square, for the interface.
    static constexpr int kScreenCamera = 195;
    // Added to the camera number of what the shadow pass draws.
    static constexpr int kShadowDrawn = 1000;

    explicit FrameDrawPass(PRender& render);
    ~FrameDrawPass() override;
    FrameDrawPass(const FrameDrawPass&) = delete;
    FrameDrawPass& operator=(const FrameDrawPass&) = delete;

    // Empties the queue's frame blocks, their lists and counters.
    void Begin();
    // Draws the queued frame and presents it, then empties the blocks. A lost
    // device draws nothing and returns false; one that can be reset is reset
    // (every device listener told around it) and the frame drawn.
    bool Render(float frameTime);

    void OnLostDevice() override;
    void OnResetDevice() override;

    // What the last frame drew: each drawable with the number of the camera
    // entry that drew it (shadows under the shadow camera's number plus
    // kShadowDrawn),
    // the vertex buffer its draw read, the range of its own vertices in that
    // buffer (a chunk of the frame's dynamic buffer holds several drawables
    // side by side), the world matrix of the draw (identity for geometry
    // written in world space) and where its own indices start in the index
    // buffer. A drawable is listed once per camera however many passes its
    // effect has.
    struct Drawn {
        int camera;
        const PRenderable* renderable;
        const IDirect3DVertexBuffer9* vertexBuffer = nullptr;
        uint32_t firstVertex = 0;
        uint32_t vertexCount = 0;
        D3DXMATRIX world{};
        uint32_t firstIndex = 0;
    };
    const std::vector<Drawn>& LastFrame() const { return drawn_; }
    // One entry per DrawIndexedPrimitive call the frame pass made in the last
    // frame, in order, naming the drawables that draw carried (entries of
    // LastFrame): a static or ring mesh alone, once per pass of its effect;
    // a chunk of dynamic geometry with everything written into it. These
    // calls are the frame's last indexed draws on the device: the sky's come
    // before them, and the lines, motion blur and fade after them draw from
    // memory (DrawPrimitiveUP). Each entry keeps the stream and the
    // arguments of its call, so that a reader of the device's record finds
    // the call it made (and sees one that never arrived).
    struct MeshDraw {
        uint32_t firstDrawn;
        uint32_t drawnCount;
        const IDirect3DVertexBuffer9* vertexBuffer = nullptr;
        int32_t baseVertex = 0;
        uint32_t minVertex = 0;
        uint32_t vertexCount = 0;
        uint32_t startIndex = 0;
        uint32_t primitives = 0;
    };
    const std::vector<MeshDraw>& LastFrameMeshDraws() const { return meshDraws_; }

    // The presentation the reset of a lost device asks for.
    D3DPRESENT_PARAMETERS presentParameters;

  private:
    struct View {
        D3DXMATRIX view, projection, viewProjection, inverseView;
        D3DXVECTOR3 eye;
    };
    // The first camera's view as the sky is drawn: at its eye, to kSkyFar.
    static View SkyView(const View& camera);
    static constexpr float kSkyFar = 10000.0f;
    // How a drawable of a block is drawn.
    enum class Source { Static, Ring, Dynamic };

    // A camera of the table that draws this frame, with its view.
    struct CameraView {
        const CameraEntry* entry;
        CPBaseCamera* camera;
        View view;
    };

    bool MakeFrameBuffers();
    void ReleaseFrameBuffers();
    // The steps of a frame, in order.
    bool ReadyDevice();
    bool DropFrame();
    void BeginScene();
    void QueueParticles(PRenderQueue* queue) const;
    std::vector<CameraView> DrawingCameras() const;
    void DrawSky(const std::vector<CameraView>& cameras, float frameTime);
    void DrawCameras(const std::vector<CameraView>& cameras, const std::vector<CPIVBlock*>& blocks);
    void SetView(const View& v);
    void SetShared(const View& v, const D3DXMATRIX* world);
    // The view and light parameters, then the world's, of an effect by the
    // handles of the pool's order.
    void SetViewParameters(ID3DXEffect* fx, const D3DXHANDLE* handles, const View& v) const;
    static void SetWorldParameters(ID3DXEffect* fx, const D3DXHANDLE* handles, const View& v,
                                   const D3DXMATRIX* world);
    // The steps of drawing one block: its material, its drawables sorted by
    // where their geometry is, those in buffers already, then the rest
    // written into the frame's buffer.
    ID3DXEffect* BindMaterial(CPMaterial* material, const View& view);
    void SortBySource(const std::vector<PRenderable*>& objects, const D3DXMATRIX* extra,
                      const D3DXMATRIX& world, int camera);
    void DrawBuffered(ID3DXEffect* fx, const View& view, const D3DXMATRIX* extra, const D3DXMATRIX& world);
    void DrawWritten(ID3DXEffect* fx, const View& view, const D3DXMATRIX& world, int camera);
    void DrawBlockObjects(CPMaterial* material, const std::vector<PRenderable*>& objects, const View& view,
                          const D3DXMATRIX* extra, int camera);
    void DrawStatic(PRenderable* r, const View& view, const D3DXMATRIX* extra, ID3DXEffect* fx,
                    uint32_t drawn);
    void DrawRing(PRenderable* r, uint32_t drawn);
    // Draws a triangle list from the stream and indices set, and lists the
    // call with the drawables it carries.
    void DrawMesh(const IDirect3DVertexBuffer9* vertices, int32_t baseVertex, uint32_t minVertex,
                  uint32_t vertexCount, uint32_t startIndex, uint32_t primitives, uint32_t firstDrawn,
                  uint32_t drawnCount);
    void DrawDynamicChunk(ID3DXEffect* fx, size_t from, size_t to, const D3DXMATRIX& world, int camera);
    template <class F> void WithEffect(ID3DXEffect* fx, F&& draw);
    void DrawShadows(const std::vector<CPIVBlock*>& blocks, const View& view, const D3DXMATRIX& flatten);
    void DrawLines(const View& view);
    void DrawFade();
    void DrawMotionBlur();
    void ReleaseBlurPicture();

    PRender& render_;
    // The effect of the block being drawn when it is outside the pool: its
    // own transforms are set with the pool's.
    CPEffect* own_ = nullptr;
    // The view last set, by a number no other view of the run has.
    uint64_t viewSerial_ = 0;
    IDirect3DVertexBuffer9* frameVertices_ = nullptr;
    IDirect3DIndexBuffer9* frameIndices_ = nullptr;
    bool madeFrameBuffers_ = false;
    // The picture of the previous frame, for the motion blur; held tells
    // that it holds one.
    IDirect3DTexture9* blurPicture_ = nullptr;
    bool blurPictureHeld_ = false;
    uint32_t vertexCursor_ = 0;
    uint32_t indexCursor_ = 0;
    std::vector<Drawn> drawn_;
    // Scratch lists of one block, reused from frame to frame.
    std::vector<PRenderable*> statics_, ringed_, dynamic_;
    std::vector<uint32_t> staticsDrawn_, ringedDrawn_; // their entries in drawn_
    std::vector<MeshDraw> meshDraws_;
    std::vector<int32_t> dynamicVertices_, dynamicIndices_;
};
