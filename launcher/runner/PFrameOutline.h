#pragma once
// The outline of a frame as the main view saw it: every draw's triangles,
// read back from the device's record with the transforms they were drawn
// with, clipped to the near and far planes and the screen, projected and
// filled in the colour of their kind, painted in the order the device's
// depth test would show them, with a legend.
#include "PFrameDraws.h"
#include "d3d9.h"
#include "d3dx9.h"

#include <cstdint>
#include <string>
#include <vector>

class CPGameObject;

class FrameOutline {
  public:
    // A run of a draw's vertices that belongs to one drawable (or the whole
    // draw).
    struct Piece {
        DrawKind kind = DrawKind::Other;
        const CPGameObject* car = nullptr; // the car drawn whole it belongs to
        uint32_t firstVertex = 0;          // within the draw's captured vertices
        uint32_t vertexCount = 0;
        bool reached = true; // arrived, in place for a mesh of the world
        // A car's drop shadow: ground under the car that its shadow texture
        // darkens only inside the texture's square.
        bool footprint = false;
        uint32_t entry = UINT32_MAX; // the drawn entry it carries (none for a draw not listed)
    };
    // Where a draw's device state comes from: the record of the call that
    // set it, or the state the frame started with.
    static constexpr uint32_t kFrameStart = UINT32_MAX;
    struct Draw {
        size_t call = 0; // index into the record's calls
        uint32_t worldAt = kFrameStart, viewAt = kFrameStart, projectionAt = kFrameStart,
                 viewportAt = kFrameStart;
        DWORD fvf = 0;
        uint32_t stride = 0;
        // Its pieces: pieces[firstPiece, firstPiece + pieceCount).
        uint32_t firstPiece = 0, pieceCount = 0;
    };
    // The device state a frame started with.
    struct Start {
        D3DXMATRIX world, view, projection;
        D3DVIEWPORT9 viewport{};
    };

    // The state a draw had: set by call `at` of the record, or the frame's
    // start.
    template <class T> static T StateAt(const d3d_standin::Recorder& record, uint32_t at, const T& start)
    {
        return at == kFrameStart ? start : record.DataAs<T>(record.Calls()[at]);
    }

    // Begins the outline of a frame that started with that state, with its
    // followed car.
    void Begin(const Start& start, const CPGameObject* followed)
    {
        draws.clear(), pieces.clear();
        start_ = start;
        followed_ = followed;
    }
    // The pieces of the car are not outlined as that car.
    void DropCar(const CPGameObject* car)
    {
        for (Piece& piece : pieces)
            if (piece.car == car)
                piece.car = nullptr;
    }

    // The outline as SVG: every draw's triangles projected to the screen
    // rectangle and filled in its kind's colour, the interface on top, and
    // a legend. Car pieces are marked data-car="followed" or "other"; the
    // legend's last row tells the followed car's outline and carries the
    // caption (what frame this is). The record must be the one the draws
    // were read from.
    std::string Svg(const d3d_standin::Recorder& record, int screenWidth, int screenHeight,
                    const std::string& caption) const;

    std::vector<Draw> draws;
    std::vector<Piece> pieces;

  private:
    struct Path;
    // The draw's primitives on the screen, added to the paths of its pieces.
    void Outline(const d3d_standin::Recorder& record, const Draw& draw, float width, float height,
                 std::vector<Path>* paths) const;
    // The piece that holds the vertex; pieces.size() for none.
    size_t PieceOf(const Draw& draw, uint32_t vertex) const;

    Start start_;
    const CPGameObject* followed_ = nullptr;
};
