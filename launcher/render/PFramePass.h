#pragma once
// The frame: the sky, then the cameras of the camera table in ascending
// number, each drawing the queued blocks of its material types with their
// effects, the planar shadows, the debug lines, the screen fade and the
// motion blur, and Present. Static meshes draw from their cached buffers,
// meshes of the buffer ring from where the ring wrote them, and everything
// else is written into a dynamic buffer of the frame.
#include "PDeviceListener.h"
#include "d3dx9.h"

#include <cstdint>
#include <vector>

class CPIVBlock;
class CPMaterial;
class PRender;
class PRenderable;

class PFramePass : public DeviceListener {
  public:
    // Vertices and indices the frame's dynamic buffer holds at once.
    static constexpr uint32_t kFrameVertices = 65536;
    static constexpr uint32_t kFrameIndices = 3 * 65536;
    // The camera of the scripts' default view: it draws only while no level
    // runs, so that a menu camera left set never draws a race.
    static constexpr int kMenuCamera = 19;
    // The view whose fixed matrix flattens shadow casters onto the ground.
    static constexpr int kShadowCamera = 16;

    explicit PFramePass(PRender& render);
    ~PFramePass() override;
    PFramePass(const PFramePass&) = delete;
    PFramePass& operator=(const PFramePass&) = delete;

    // Empties the queue's frame blocks, their lists and counters.
    void Begin();
    // Draws the queued frame and presents it, then empties the blocks. A lost
    // device draws nothing and returns false; one that can be reset is reset
    // (every device listener told around it) and the frame drawn.
    bool Render(float frameTime);

    void OnLostDevice() override;
    void OnResetDevice() override;

    // What the last frame drew: each drawable with the number of the camera
    // entry that drew it (shadows under the shadow camera's number + 1000).
    struct Drawn {
        int camera;
        const PRenderable* renderable;
    };
    const std::vector<Drawn>& LastFrame() const { return drawn_; }

    // The presentation the reset of a lost device asks for.
    D3DPRESENT_PARAMETERS presentParameters;

  private:
    struct View {
        D3DXMATRIX view, projection, viewProjection, inverseView;
        D3DXVECTOR3 eye;
    };
    // How a drawable of a block is drawn.
    enum class Source { Static, Ring, Dynamic };

    bool MakeFrameBuffers();
    void ReleaseFrameBuffers();
    void SetView(const View& v);
    void SetShared(const View& v, const D3DXMATRIX* world);
    void DrawBlockObjects(CPMaterial* material, const std::vector<PRenderable*>& objects, const View& view,
                          const D3DXMATRIX* extra, int camera);
    void DrawStatic(PRenderable* r, const View& view, const D3DXMATRIX* extra, ID3DXEffect* fx);
    void DrawRing(PRenderable* r);
    void DrawDynamicChunk(ID3DXEffect* fx, size_t from, size_t to);
    template <class F> void WithEffect(ID3DXEffect* fx, F&& draw);
    void DrawShadows(const std::vector<CPIVBlock*>& blocks, const View& view, const D3DXMATRIX& flatten);
    void DrawLines(const View& view);
    void DrawFade();
    void DrawMotionBlur();

    PRender& render_;
    IDirect3DVertexBuffer9* frameVertices_ = nullptr;
    IDirect3DIndexBuffer9* frameIndices_ = nullptr;
    bool madeFrameBuffers_ = false;
    uint32_t vertexCursor_ = 0;
    uint32_t indexCursor_ = 0;
    std::vector<Drawn> drawn_;
    // Scratch lists of one block, reused from frame to frame.
    std::vector<PRenderable*> statics_, ringed_, dynamic_;
    std::vector<int32_t> dynamicVertices_, dynamicIndices_;
};
