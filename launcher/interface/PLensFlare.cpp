/*
 * Reads a tab-separated flare file into elements and turns each element into one window on the
 * screen's mesh. elements and drawList are filled at the same indices, and Update relies on that
 * pairing. Each frame, Update uses its clock to fade the sprites and places them along the line
 * from the light source through the screen centre, then the screen is queued.
 */
#include "PLensFlare.h"

#include "PCoreParts.h"
#include "PInterfaceParts.h"
#include "PRenderParts.h"

#include "PEngineSettings.h"
#include "PFileRefusals.h"
#include "PInterfaceCommon.h"
#include "PRenderObject.h"
#include "PResourceFile.h"
#include "PResourceManagers.h"
#include "PStringUtil.h"
#include "PTextFile.h"
#include "crt_time.h"

#include <algorithm>
#include <climits>

namespace {

// An ARGB word written as an unsigned decimal; larger values saturate, a
// negative one wraps as a 32-bit integer would.
uint32_t ParseColour(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && text[i] == '-')
        return static_cast<uint32_t>(ParseInt(text));
    if (i < text.size() && text[i] == '+')
        ++i;
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(text[i] - '0'), UINT32_MAX);
    return static_cast<uint32_t>(value);
}

int32_t Clamp32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Why the fields of a flare line are damaged, or null.
const char* ElementDamage(const std::vector<std::string>& f)
{
    if (f.size() < 9 || !std::all_of(f.begin() + 1, f.begin() + 9, IsFiniteNumber))
        return "a line without the nine fields of a flare element";
    // Only the fields later read with ParseInt must fit an int32; the scales and the colour are
    // read another way.
    for (size_t i : {1, 5, 6, 7, 8})
        if (!ParsedIntFits(f[i]))
            return "a flare element position or size beyond the whole-number range";
    return nullptr;
}

} // namespace

CPLensFlare::CPLensFlare(CoreParts& core, RenderParts& render, InterfaceParts& ui)
    : CPInterface(core, render, ui), clock_([] { return timeGetTime(); })
{
}

CPLensFlare::~CPLensFlare() = default;

void CPLensFlare::Load(const std::string& name, int32_t number)
{
    const std::string path = "Data\\Interface\\" + name + ".int";
    CPResourceFile file(Core().files, path, false);
    // A name with a separator or "..", or a file that fails to load, still goes through LoadText
    // with no text, so the screen ends empty rather than half made.
    if (!IsPlainName(name) || file.Load() != PD_S_OK) {
        LoadText(name, number, "", 0);
        return;
    }
    // A damaged file is named, and still read as far as it goes (missing
    // fields read as 0).
    const TextStop stop =
        LoadText(name, number, reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    RefuseFileWhereStopped(Core().files, path, stop);
}

TextStop CPLensFlare::LoadText(const std::string&, int32_t number, const char* text, size_t size)
{
    TextStop stop;
    SetWorldChanged(true);
    const double w = Core().settings.ScreenWidth;
    const double h = Core().settings.ScreenHeight;
    // Each factor is 1.5 over the 640 x 480 layout: on a 1024-pixel width, a width of 64 gives
    // 1024 * 64 * 0.00234375 = 153.6, truncated to 153.
    const double toWidth = 0.00234375f;
    const double toHeight = 0.003125f;

    CPTextFile file(text, size);
    std::string line;
    while (file.GetLine(line)) {
        const std::vector<std::string> f = SplitFields(line, "\t", false);
        // A damaged line is noted but still becomes an element, so later lines keep their places
        // in the list.
        if (const char* why = ElementDamage(f))
            stop.Note(why, file.GetLineNumber());
        LensFlareElement e;
        e.texture = FieldAt(f, 0);
        e.axisPosition = ParseInt(FieldAt(f, 1));
        e.scaleX = ParseFloat(FieldAt(f, 2));
        e.scaleY = ParseFloat(FieldAt(f, 3));
        e.colour = ParseColour(FieldAt(f, 4));
        e.width = TruncToInt(static_cast<float>(w * ParseInt(FieldAt(f, 5)) * toWidth));
        e.height = TruncToInt(static_cast<float>(h * ParseInt(FieldAt(f, 6)) * toHeight));
        e.texX = TruncToInt(static_cast<float>(w * ParseInt(FieldAt(f, 7)) * toWidth));
        e.texY = TruncToInt(static_cast<float>(h * ParseInt(FieldAt(f, 8)) * toHeight));
        elements.push_back(std::move(e));
    }

    // Without elements there is no texture to draw with: no material, no
    // sprites.
    if (!elements.empty()) {
        if (PMaterialManager* materials = Render().materials) {
            // The addition is done unsigned, so it wraps instead of overflowing for a number near
            // INT32_MAX.
            const auto type = static_cast<int32_t>(static_cast<uint32_t>(number) + 200u);
            renderObject->SetMaterial(materials->GetMaterial(type, "lensflare.fx", {elements[0].texture}));
        }
    }

    for (size_t i = 0; i < elements.size(); ++i) {
        LensFlareElement& e = elements[i];
        const int32_t spriteWidth = TruncToInt(static_cast<float>(e.width) * e.scaleX);
        const int32_t spriteHeight = TruncToInt(static_cast<float>(e.height) * e.scaleY);
        const int32_t a = TruncToInt(static_cast<float>(e.texX) * e.scaleX);
        const int32_t b = TruncToInt(static_cast<float>(e.texY) * e.scaleY);
        e.halfWidth = spriteWidth / 2;
        e.halfHeight = spriteHeight / 2;

        WindowDesc desc;
        desc.name = std::to_string(i);
        desc.atlasWidth = static_cast<float>(w) * e.scaleX * 1.2f;
        desc.atlasHeight = static_cast<float>(h) * e.scaleY * 1.6f;
        desc.width = desc.texWidth = static_cast<float>(spriteWidth);
        desc.height = desc.texHeight = static_cast<float>(spriteHeight);
        desc.left = static_cast<float>(a);
        desc.top = static_cast<float>(b);
        // The window is named by the element's index, and drawList gets the same order as
        // elements, which Update pairs by index.
        CPWindow* window = Keep(std::make_unique<CPWindow>(Records(), this));
        window->Setup(desc);
        window->colour = e.colour;
        for (MeshVertex& v : window->vertices)
            v.diffuse = e.colour;
        window->position = {0.0f, 0.0f};
        windowTable[window->name] = window;
        drawList.push_back(window);
    }
    UpdateBuffers();
    return stop;
}

void CPLensFlare::Update()
{
    const uint32_t now = clock_ ? clock_() : 0;
    // Unsigned subtraction gives the right interval even across a clock wrap; the first frame
    // counts as no time.
    const uint32_t elapsed = clockStarted_ ? now - lastTime_ : 0;
    clockStarted_ = true;
    lastTime_ = now;
    const float step = static_cast<float>(elapsed) * kFadeRate;
    // At 0.05 per millisecond, a 100 ms frame moves alpha by 5, and a full fade from 0 to 255
    // takes 5.1 seconds.
    alpha = std::clamp(sourceVisible ? alpha + step : alpha - step, 0.0f, 255.0f);

    // Sixty-four-bit offsets keep axisPosition * dx from overflowing; Clamp32 then saturates the
    // sum.
    const int64_t dx = Core().settings.ScreenWidth / 2 - int64_t{sourceX};
    const int64_t dy = Core().settings.ScreenHeight / 2 - int64_t{sourceY};
    const auto top = static_cast<uint32_t>(TruncToInt(alpha)) << 24;
    const size_t n = std::min(elements.size(), drawList.size());
    for (size_t i = 0; i < n; ++i) {
        const LensFlareElement& e = elements[i];
        CPWindow* window = drawList[i];
        // On a 1024-wide screen with sourceX 100, dx is 412: axis 50 gives 100 + 412 = 512, the
        // centre, and axis 100 gives 924, the mirror point, each less halfWidth.
        const int32_t x = Clamp32(sourceX + e.axisPosition * dx / 50 - e.halfWidth);
        const int32_t y = Clamp32(sourceY + e.axisPosition * dy / 50 - e.halfHeight);
        window->position = {static_cast<float>(x), static_cast<float>(y)};
        // The alpha byte comes from the fade; the element's RGB is kept.
        window->colour = top | (window->colour & 0x00FFFFFFu);
        for (MeshVertex& v : window->vertices)
            v.diffuse = window->colour;
    }
    // The quads are rebuilt before the base class queues the mesh, so this frame shows the new
    // places.
    UpdateBuffers();
    CPInterface::Update();
}
