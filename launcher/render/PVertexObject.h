#pragma once
// The sky's drawables. Each piece of the sky (the dome, the sky bodies, the
// clouds) owns its vertices and indices, one managed vertex and index buffer
// of fixed size, a texture and up to two effects, and draws itself at once
// with one indexed draw per effect pass, outside the render queue.
#include "PDeviceListener.h"
#include "PMeshVertex.h"
#include "d3dx9.h"

#include <cstdint>
#include <string>
#include <vector>

class PRender;

class VertexObject : public DeviceListener {
  public:
    // The fixed buffer sizes: a drawable holds at most this much.
    static constexpr size_t kMaxVertices = 20000;
    static constexpr size_t kMaxIndices = 60000;

    // Loads and uploads through the device of `render`, which outlives it.
    explicit VertexObject(PRender& render);
    ~VertexObject() override;

    // Each replaces what its slot held. A file that cannot be read (or whose
    // path leaves the game folder) leaves the slot empty: the texture load
    // then returns 0, the effect loads E_FAIL. A file the device refuses is
    // reported and its result returned.
    HRESULT LoadTexture(const std::string& path);
    HRESULT LoadEffect(const std::string& path);
    HRESULT LoadSecondEffect(const std::string& path);

    // Takes the mesh and uploads it (making the buffers on first use). With
    // keepWorking the working vertices stay as the owner left them (a
    // transformed copy), else they become a copy of the mesh. More than the
    // buffers hold is refused with E_FAIL, and nothing changes. Indices the
    // index buffer already holds are not locked and written again.
    HRESULT SetGeometry(const std::vector<MeshVertex>& vertices, const std::vector<uint16_t>& indices,
                        bool keepWorking);
    // Working positions := source positions transformed by m as points.
    HRESULT TransformVertices(const D3DXMATRIX& m);
    HRESULT Draw(float dt);

    void OnLostDevice() override;
    void OnResetDevice() override;

    std::vector<MeshVertex> workingVertices; // what is uploaded
    std::vector<MeshVertex> sourceVertices;  // the mesh as its owner built it
    std::vector<uint16_t> indices;
    IDirect3DTexture9* texture = nullptr; // bound to "tex0"
    ID3DXEffect* effect = nullptr;
    ID3DXEffect* secondEffect = nullptr;
    // Each effect's WORLDVIEWPROJECTION, where its technique reads one.
    D3DXHANDLE effectTransform = nullptr, secondEffectTransform = nullptr;
    bool useSecondEffect = false;
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;

  protected:
    PRender& Renderer() const { return render_; }

  private:
    HRESULT LoadEffectInto(ID3DXEffect*& slot, D3DXHANDLE& transform, const std::string& path,
                           int reportLine);

    // The indices the index buffer was last given: the same again are not
    // uploaded (only this object writes its buffers, so it still holds them).
    // The vertices go up every time: the turning dome changes them each frame.
    std::vector<uint16_t> uploadedIndices_;
    bool indicesUploaded_ = false;
    PRender& render_;
};

// How the sky's drawables reach the device: each renderer has one, which
// draws through its device while the renderer is filed in its context.
struct SkyDrawer {
    // Null while the renderer is not filed: nothing of the sky is drawn.
    IDirect3DDevice9* device = nullptr;
    // The transform of the sky being drawn (the frame pass sets it): an
    // effect's WORLDVIEWPROJECTION takes it before its passes.
    const D3DXMATRIX* worldViewProjection = nullptr;
    // E_FAIL (and no device call) without a device; S_OK and no call for an
    // object with no triangle to draw.
    HRESULT Draw(VertexObject& object) const;
    // Clears the depth buffer, so that the scene draws over the sky.
    void ClearDepth() const;
};

// Colours from 0 to 255: the renderer's ambient colour, its fog colour (the
// two fog values are handed on and unused).
void SetSkyAmbient(PRender& render, float r, float g, float b);
void SetSkyFogColour(PRender& render, float r, float g, float b, float fogValue1, float fogValue2);
// The main light of the level running in the renderer's context from the sun:
// its direction, and diffuse and specular from the colour's first three
// components (0 to 1); then the light is queued and the renderer applies the
// frame's lights. Without a running level only the lights are applied.
void SetSunLight(PRender& render, const D3DXVECTOR3& position, const float colour[4]);
