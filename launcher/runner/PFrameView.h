#pragma once
// One frame as the device received it, read back from the device stand-in's
// record (with draw capture on): every draw named by the kind of what it
// drew, the cars whose own geometry reached the device where the car
// stands, and the picture of the frame as the main view saw it, drawn from
// the recorded vertices and transforms.
//
// What a draw belongs to comes from the buffers it read: the sky's own
// buffers, a static mesh's cached buffers (told apart by the world matrix
// the draw used), a place in the dynamic buffer ring, or a run of vertices
// in the frame pass's dynamic buffer, in the order the frame pass lists what
// it drew.
#include "PFramePass.h"
#include "d3d9.h"
#include "d3dx9.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CPGameObject;
class PDynamicBufferRing;

enum class DrawKind : uint8_t {
    Sky,
    GroundAndRoad,
    Scenery,
    Cars,
    CarShadows,
    ParticlesAndSprites,
    Lines,
    Fade,
    Blur,
    Interface,
    Other, // a draw none of the above accounts for
    Count
};
constexpr size_t kDrawKinds = static_cast<size_t>(DrawKind::Count);
// "sky", "ground and road", ...
const char* DrawKindName(DrawKind kind);

// What the world holds, to name what a drawable belongs to.
struct FrameCast {
    std::vector<const CPGameObject*> cars; // every car of the race
    const CPGameObject* followed = nullptr;
    // Each car's drop shadow object, beside cars (null where a car has none).
    std::vector<const CPGameObject*> carShadows;
    // The ground plane, the road and the level mesh; placed scenery whose
    // object is named "road..." is road too.
    std::vector<const CPGameObject*> groundAndRoad;
    // Vertex buffers of the sky's drawables.
    std::vector<const void*> skyBuffers;
    int interfaceCamera = 195;
    // The flattening matrix of the shadow pass (world × it), when set.
    bool hasShadowMatrix = false;
    D3DXMATRIX shadowMatrix;
    const PDynamicBufferRing* ring = nullptr;
};

// The cast of the running level and renderer; empty lists without them.
FrameCast CurrentFrameCast();

class FrameView {
public:
    // Reads the calls the record holds (one frame's, the log cleared before
    // it) with what the frame pass says it drew. The record must stay
    // unchanged until the last Svg call for this frame.
    void Read(const d3d_standin::Recorder& record, const std::vector<PFramePass::Drawn>& drawn,
              const FrameCast& cast);

    // Device draws per kind; a draw that holds several kinds counts for each.
    const std::array<uint32_t, kDrawKinds>& DrawsByKind() const { return drawsByKind_; }
    // A draw of the followed car's (another car's) own geometry reached the
    // device in the main view with a world matrix that places it where the
    // car is.
    bool DrewFollowedCar() const { return followedDrawn_; }
    bool DrewOtherCar() const { return otherDrawn_; }
    bool DrewScenery() const { return drawsByKind_[static_cast<size_t>(DrawKind::Scenery)] > 0; }

    // The picture: every draw's triangles projected to the screen rectangle
    // and outlined in its kind's colour, the interface on top, and a legend.
    // Car pieces are marked data-car="followed" or "other".
    std::string Svg(const d3d_standin::Recorder& record, int screenWidth, int screenHeight) const;

private:
    static D3DXMATRIX Identity()
    {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        return m;
    }

    // A run of a draw's vertices that belongs to one drawable (or the whole
    // draw).
    struct Piece {
        DrawKind kind = DrawKind::Other;
        const CPGameObject* car = nullptr; // the car whose own geometry it is
        uint32_t firstVertex = 0;          // within the draw's captured vertices
        uint32_t vertexCount = 0;
    };
    struct Draw {
        size_t call = 0; // index into the record's calls
        D3DXMATRIX world, view, projection;
        D3DVIEWPORT9 viewport{};
        DWORD fvf = 0;
        uint32_t stride = 0;
        std::vector<Piece> pieces;
    };

    std::vector<Draw> draws_;
    // The device state the frame's calls change, carried from frame to
    // frame (a frame starts with what the last one left).
    D3DXMATRIX world_ = Identity(), view_ = Identity(), projection_ = Identity();
    D3DVIEWPORT9 viewport_{};
    DWORD fvf_ = 0;
    const void* stream_ = nullptr;
    std::array<uint32_t, kDrawKinds> drawsByKind_{};
    bool followedDrawn_ = false;
    bool otherDrawn_ = false;
    const CPGameObject* followedCar_ = nullptr;
};
