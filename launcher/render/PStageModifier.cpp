/*
 * Builds vertex effects from the name and string parameters of a material entry, and implements
 * each effect. Every Apply first advances its effect by the frame time, then copies each source
 * vertex with one change. Atlas cells and scrolling shift the first texture coordinates, and the
 * environment effect writes the second ones from position and normal. Fade and flicker replace the
 * diffuse colour with white at a computed alpha. Values that go into a byte or an index are
 * wrapped into range with fmod.
 */
#include "PStageModifier.h"

#include "PCoreParts.h"
#include "PKernel.h"
#include "PRandom.h"
#include "PStringUtil.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The low 8 bits of x truncated to an integer, as two's complement would keep
// them; 0 for values that are not finite.
uint32_t LowByte(double x)
{
    if (!std::isfinite(x))
        return 0;
    // 300.7 truncates to 300 and gives 44; -1 gives 255.
    double m = std::fmod(std::trunc(x), 256.0);
    if (m < 0)
        m += 256.0;
    return static_cast<uint32_t>(m);
}

int32_t ToInt(const std::string& s)
{
    // strtol stops at the first character that is not a digit. The result is clamped to the int32
    // range.
    const long v = std::strtol(s.c_str(), nullptr, 10);
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

float ToFloat(const std::string& s)
{
    return static_cast<float>(std::strtod(s.c_str(), nullptr));
}

// Brings an offset into [0, 1] in one step: above 1 it lands in (0, 1], below
// 0 in [0, 1). An offset that is not finite restarts at 0.
float WrapOffset(float o)
{
    // Examples: 1.25 gives 0.25, 2.0 gives 1.0, -0.25 gives 0.75 and -1.0 gives 0.
    if (!std::isfinite(o))
        return 0.0f;
    if (o > 1.0f) {
        const float r = std::fmod(o, 1.0f);
        return r == 0.0f ? 1.0f : r;
    }
    if (o < 0.0f) {
        const float r = std::fmod(o, 1.0f);
        return r < 0.0f ? r + 1.0f : 0.0f;
    }
    return o;
}

} // namespace

std::unique_ptr<CPStageModifier> CreateVertexEffect(std::string name, const std::vector<std::string>& params,
                                                    CrtRandom& random)
{
    // Names match in any letter case.
    ToLower(name);
    // Every parameter a number, and one a float holds (a long run of digits
    // is no speed or time the effect could run with).
    for (const std::string& p : params)
        if (!IsNumber(p) ||
            !(std::fabs(std::strtod(p.c_str(), nullptr)) <= std::numeric_limits<float>::max()))
            return nullptr;
    const size_t n = params.size();
    if (name == "anim" && n == 3) {
        const int32_t columns = ToInt(params[0]);
        const int32_t rows = ToInt(params[1]);
        // The product is taken in 64 bits, so large column and row counts cannot overflow before
        // they are compared with the cap.
        if (columns <= 0 || rows <= 0 || int64_t{columns} * rows > CPAtlasAnimation::kMaxCells)
            return nullptr;
        return std::make_unique<CPAtlasAnimation>(columns, rows, ToFloat(params[2]));
    }
    // The low and high parameters are converted to uint8_t, which wraps them modulo 256, so 300
    // becomes 44.
    if (name == "flick" && n == 3)
        return std::make_unique<CPFlicker>(ToFloat(params[0]), static_cast<uint8_t>(ToInt(params[1])),
                                           static_cast<uint8_t>(ToInt(params[2])), random);
    if (name == "movingtex" && n == 2)
        return std::make_unique<CPTextureScroll>(ToFloat(params[0]), ToFloat(params[1]), random);
    if (name == "fade" && n == 1)
        return std::make_unique<CPFade>(ToFloat(params[0]));
    if (name == "environment" && n == 1)
        return std::make_unique<CPEnvironmentMap>(ToFloat(params[0]));
    return nullptr;
}

void CPEnvironmentMap::Apply(MeshVertex* dst, const MeshVertex* src, int count, float frameTime)
{
    Update(frameTime);
    for (int i = 0; i < count; ++i) {
        MeshVertex v = src[i];
        // The second texture coordinates come from the position divided by scale, offset by half
        // the normal.
        v.u1 = v.x / scale + v.nx * 0.5f;
        v.v1 = v.y / scale + v.ny * 0.5f;
        dst[i] = v;
    }
}

void CPFade::Update(float seconds)
{
    alpha -= seconds * rate;
    // Written as a negated comparison so that a NaN alpha also resets to 0.
    if (!(alpha >= 0.0f))
        alpha = 0.0f;
}

void CPFade::Apply(MeshVertex* dst, const MeshVertex* src, int count, float frameTime)
{
    Update(frameTime);
    // The RGB channels are always white, and the alpha byte is the current fade.
    const D3DCOLOR colour = (LowByte(alpha) << 24) | 0x00FFFFFFu;
    for (int i = 0; i < count; ++i) {
        dst[i] = src[i];
        dst[i].diffuse = colour;
    }
}

CPTextureScroll::CPTextureScroll(float su, float sv, CrtRandom& random) : speedU(su), speedV(sv)
{
    const float r = static_cast<float>(LauncherRand(random));
    // The offset lies along the scroll direction, and the first Update wraps it into [0, 1].
    offsetU = r * su;
    offsetV = r * sv;
}

void CPTextureScroll::Update(float seconds)
{
    // Wrapping each frame keeps the offset near [0, 1], so float precision does not wear away over
    // long play.
    offsetU = WrapOffset(offsetU + seconds * speedU);
    offsetV = WrapOffset(offsetV + seconds * speedV);
}

void CPTextureScroll::Apply(MeshVertex* dst, const MeshVertex* src, int count, float frameTime)
{
    Update(frameTime);
    for (int i = 0; i < count; ++i) {
        MeshVertex v = src[i];
        v.u0 += offsetU;
        v.v0 += offsetV;
        dst[i] = v;
    }
}

CPFlicker::CPFlicker(float f, uint8_t low, uint8_t hi, CrtRandom& random) : frequency(f), high(hi)
{
    // Low 100 and high 200 give an amplitude of 50 and a middle of 150, so the value swings
    // between 100 and 200.
    amplitude = (static_cast<float>(hi) - static_cast<float>(low)) * 0.5f;
    middle = static_cast<uint8_t>(LowByte(static_cast<float>(low) + amplitude));
    phase = static_cast<float>(LauncherRand(random));
}

void CPFlicker::Update(float seconds)
{
    phase += seconds;
    // The phase keeps growing; only its sine is bounded.
    const double v = std::trunc(std::sin(phase * frequency) * amplitude + middle);
    // sin of a phase that is not finite gives no value; keep the last one.
    if (std::isfinite(v))
        value = static_cast<int32_t>(v);
}

void CPFlicker::Apply(MeshVertex* dst, const MeshVertex* src, int count, float frameTime)
{
    Update(frameTime);
    for (int i = 0; i < count; ++i) {
        MeshVertex v = src[i];
        const double a = static_cast<double>(v.diffuse >> 24);
        // The vertex's own alpha is scaled by the flicker value, and only the low byte of the
        // product is kept; the RGB channels become white.
        v.diffuse = (LowByte(a * value * 0.003921569) << 24) | 0x00FFFFFFu;
        dst[i] = v;
    }
}

CPAtlasAnimation::CPAtlasAnimation(int32_t c, int32_t r, float fps)
    : columns(c), rows(r), framesPerSecond(fps), cellWidth(1.0f / static_cast<float>(c)),
      cellHeight(1.0f / static_cast<float>(r)), frameCount(c * r)
{
    uTable.resize(static_cast<size_t>(frameCount));
    vTable.resize(static_cast<size_t>(frameCount));
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t k = 0; k < columns; ++k) {
            // Cells are numbered row by row: with 4 columns and 2 rows, cell 5 is column 1, row 1,
            // at u 0.25 and v 0.5.
            const size_t i = static_cast<size_t>(j) * columns + k;
            uTable[i] = static_cast<float>(k) * cellWidth;
            vTable[i] = static_cast<float>(j) * cellHeight;
        }
}

void CPAtlasAnimation::Update(float seconds)
{
    time += seconds;
    // The elapsed frames modulo the frame count, kept in [0, count) for a
    // negative rate too.
    double m = std::fmod(std::trunc(static_cast<double>(time) * framesPerSecond), frameCount);
    if (!std::isfinite(m))
        m = 0;
    if (m < 0)
        m += frameCount;
    frame = static_cast<int32_t>(m);
    // Keeps the frame a valid index into the tables whatever the rounding.
    if (frame >= frameCount)
        frame = 0;
}

void CPAtlasAnimation::Apply(MeshVertex* dst, const MeshVertex* src, int count, float frameTime)
{
    Update(frameTime);
    const float u = uTable[static_cast<size_t>(frame)];
    const float v = vTable[static_cast<size_t>(frame)];
    for (int i = 0; i < count; ++i) {
        MeshVertex out = src[i];
        // The source UVs, taken as spanning 0 to 1, are shrunk into the current cell.
        out.u0 = u + cellWidth * out.u0;
        out.v0 = v + cellHeight * out.v0;
        dst[i] = out;
    }
}
