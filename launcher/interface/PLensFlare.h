#pragma once
// The lens flare: a row of translucent sprites on the line from the light
// source's place on the screen through the screen centre, faded in and out
// with the source's visibility.
//
// Flare file "Data\Interface\<name>.int": one element per logical line, nine
// tab-separated fields: texture, axis position (0 source, 50 centre, 100
// mirror point), scale x, scale y, colour (ARGB as an unsigned decimal),
// width, height, texture x, texture y. Sizes are written for a 640 x 480
// screen and enlarged by 1.5.
#include "PInterface.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct LensFlareElement {
    std::string texture; // only the first element's is used
    int32_t axisPosition = 0;
    float scaleX = 0, scaleY = 0;
    uint32_t colour = 0; // its alpha byte is replaced each frame
    int32_t width = 0, height = 0;
    int32_t halfWidth = 0, halfHeight = 0;
    int32_t texX = 0, texY = 0;
};

class CPLensFlare : public CPInterface {
  public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<uint32_t()>;

    CPLensFlare(CoreParts& core, RenderParts& render, InterfaceParts& ui);
    ~CPLensFlare() override;

    // Reads "<name>.int" (number gives the material type 200 + number). A
    // file without elements gives no material and no sprites.
    void Load(const std::string& name, int32_t number) override;
    // One frame: the fade, the sprites' places and colours, the quads, then
    // the screen's submission.
    void Update() override;

    void SetSourceVisible(bool visible) { sourceVisible = visible; }
    void SetSourcePosition(int32_t x, int32_t y)
    {
        sourceX = x;
        sourceY = y;
    }
    // The clock the fade reads; the system's millisecond clock by default.
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    // Reads flare text already in memory, as Load does with the file's, and
    // tells where it was first damaged: a line that is not the nine
    // tab-separated fields of an element (all but the texture finite
    // numbers, the axis position and the four sizes whole numbers within
    // int32). The damaged line is still read, missing fields as 0.
    TextStop LoadText(const std::string& name, int32_t number, const char* text, size_t size);

    std::vector<LensFlareElement> elements;
    bool sourceVisible = false;
    int32_t sourceX = 0, sourceY = 0;
    float alpha = 0; // 0 to 255

    // Opacity gained or lost per millisecond.
    static constexpr float kFadeRate = 0.05f;

  private:
    Clock clock_;
    bool clockStarted_ = false;
    uint32_t lastTime_ = 0;
};
