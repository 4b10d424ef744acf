/*
 * Tests CPLensFlare, a screen whose layout is one tab-separated line per sprite with nine fields:
 * texture, axis position, width scale, height scale, colour, width, height and texel x and y.
 * Flare loads such text under the name "lensflare2" with number 198 and swaps the flare's clock
 * for one that reads now_. Tests move time by adding to now_ and then calling Update, which places
 * the sprites on the line from the source through the screen centre, moves alpha toward visible or
 * hidden, and rebuilds the quads. Further tests cover the material, loading from a file, empty or
 * missing layouts, and how the reader reports lines whose numbers do not fit their type.
 */
#include "InterfaceTestSupport.h"
#include "PLauncherContext.h"
#include "PLensFlare.h"
#include "PRenderQueue.h"

#include <algorithm>
#include <string>

namespace {

// Three sprites on a 640 x 480 screen (file units x 1.5, then scaled) at axis
// positions 100, 50 and 0: two 40 x 40 (20 x 20 units scaled by 4/3), the
// middle one 40 x 90 (20 x 30 units scaled by 4/3 and 2), cut out at texel
// (20, 10); the last one white without alpha, another with an alpha byte
// above 2^31.
const char* const kFlare = "flare.tga\t100\t1.3333334\t1.3333334\t4278190335\t20\t20\t0\t0\n"
                           "flare.tga\t50\t1.3333334\t2\t255\t20\t30\t20\t10\n"
                           "flare.tga\t0\t1.3333334\t1.3333334\t16777215\t20\t20\t0\t20\n";

class LensFlareTest : public InterfaceTest {
  protected:
    CPLensFlare& Flare(const std::string& text = kFlare)
    {
        CPLensFlare& flare = Screen<CPLensFlare>(text, "lensflare2", 198);
        // The clock captures this, so every Update reads the fixture's current now_ rather than
        // real time.
        flare.SetClock([this] { return now_; });
        return flare;
    }
    // Time is counted in the same units that the fade tests add. Alpha moves 50 per 1000 of them,
    // capped between 0 and 255.
    uint32_t now_ = 1000;
};

TEST_F(LensFlareTest, SpritesLieOnTheLineThroughTheCentre)
{
    CPLensFlare& flare = Flare();
    ASSERT_EQ(flare.elements.size(), 3u);
    // The first line's colour field is kept as read, and the same value appears later in hex as
    // 0xFF0000FF. A width of 20 units times 1.5 times 4/3 gives 40 pixels, so halfWidth is 20.
    EXPECT_EQ(flare.elements[0].colour, 4278190335u);
    EXPECT_EQ(flare.elements[0].halfWidth, 20);
    CPMaterial* material = MaterialOf(flare.renderObject);
    ASSERT_NE(material, nullptr);
    // 398 is 200 plus the number 198 given at load. Screens loaded with 0 and 3 get 200 and 203.
    EXPECT_EQ(material->type, 398);
    EXPECT_EQ(EffectOf(material), "lensflare.fx");
    // Sprites are filed under their index as a name, so "1" is the second one drawn.
    EXPECT_EQ(flare.FindWindow("1"), flare.drawList[1]);

    flare.SetSourcePosition(100, 100);
    flare.SetSourceVisible(true);
    flare.Update();
    // The sprite's centre is source + (centre - source) * axis / 50. With source (100, 100) and
    // centre (320, 240), axis 100 gives (540, 380), and subtracting the half size 20 gives (520,
    // 360). Axis 50 lands on the centre, and axis 0 on the source, giving (80, 80).
    EXPECT_FLOAT_EQ(flare.drawList[0]->position.x, 520.0f);
    EXPECT_FLOAT_EQ(flare.drawList[0]->position.y, 360.0f);
    // 30 units times 1.5 times the height scale 2 makes the sprite 90 high, so halfHeight is 45.
    EXPECT_EQ(flare.elements[1].halfHeight, 45);
    EXPECT_FLOAT_EQ(flare.drawList[1]->position.x, 300.0f);
    EXPECT_FLOAT_EQ(flare.drawList[1]->position.y, 195.0f); // 240 less its half height
    EXPECT_FLOAT_EQ(flare.drawList[2]->position.x, 80.0f);
    EXPECT_FLOAT_EQ(flare.drawList[2]->position.y, 80.0f);
    // The quads follow, with the atlas addressed in 512ths.
    const std::vector<MeshVertex>& v = flare.renderObject->GetVertexList();
    ASSERT_EQ(v.size(), 12u);
    // Vertex 2 of each quad is its far corner: 520 + 40 for the first sprite, and (300 + 40, 195 +
    // 90) for the second at index 6.
    EXPECT_FLOAT_EQ(v[2].x, 560.0f);
    EXPECT_FLOAT_EQ(v[6].x, 340.0f);
    EXPECT_FLOAT_EQ(v[6].y, 285.0f);
    // The file's texels over 512: the cut-out from (20, 10) to (40, 40).
    EXPECT_NEAR(v[4].u0, 20.0f / 512.0f, 1e-6);
    EXPECT_NEAR(v[4].v0, 10.0f / 512.0f, 1e-6);
    EXPECT_NEAR(v[6].u0, 40.0f / 512.0f, 1e-6);
    EXPECT_NEAR(v[6].v0, 40.0f / 512.0f, 1e-6);
}

TEST_F(LensFlareTest, AlphaFadesAboutFiveSecondsAndReplacesTheColoursTopByte)
{
    CPLensFlare& flare = Flare();
    flare.SetSourceVisible(true);
    flare.Update(); // the first update only starts the clock
    EXPECT_FLOAT_EQ(flare.alpha, 0.0f);
    now_ += 2000;
    flare.Update();
    // 2000 units at 50 per 1000 give 100. Another 3000 give 250, and 100 more reach exactly 255,
    // the cap that later time cannot pass.
    EXPECT_FLOAT_EQ(flare.alpha, 100.0f);
    now_ += 3000;
    flare.Update();
    EXPECT_FLOAT_EQ(flare.alpha, 250.0f);
    now_ += 100;
    flare.Update();
    EXPECT_FLOAT_EQ(flare.alpha, 255.0f);
    now_ += 100000;
    flare.Update();
    EXPECT_FLOAT_EQ(flare.alpha, 255.0f);

    EXPECT_EQ(flare.drawList[2]->colour, 0xFFFFFFFFu); // white at full alpha
    // Alpha replaces the colour's top byte. White 16777215 becomes 0xFFFFFFFF, and the second
    // sprite's 255 becomes 0xFF0000FF.
    EXPECT_EQ(flare.drawList[1]->colour, 0xFF0000FFu);
    EXPECT_EQ(flare.renderObject->GetVertexList()[8].diffuse, 0xFFFFFFFFu);

    flare.SetSourceVisible(false);
    now_ += 1000;
    flare.Update();
    // A hidden source fades at the same rate: 255 minus 50 over 1000 units gives 205, which is
    // 0xCD in the top byte.
    EXPECT_FLOAT_EQ(flare.alpha, 205.0f);
    EXPECT_EQ(flare.drawList[2]->colour, 0xCDFFFFFFu);
}

TEST_F(LensFlareTest, AHiddenSourceLeavesTheFlareTransparentButDrawn)
{
    CPLensFlare& flare = Flare();
    flare.SetSourceVisible(false);
    flare.Update();
    now_ += 60000;
    // A new frame is begun just before the Update that is checked, so the block lookup sees what
    // that Update queued.
    render_->RenderQueue()->BeginFrame();
    flare.Update();
    // A source hidden from the start stays at alpha 0, no matter how much time passes.
    EXPECT_FLOAT_EQ(flare.alpha, 0.0f);
    CPIVBlock* block = render_->RenderQueue()->FindBlock(MaterialOf(flare.renderObject));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetObjects(), (std::vector<PRenderable*>{flare.renderObject}));
    ASSERT_EQ(flare.renderObject->GetVertexList().size(), 12u);
    // The flare is still queued with all 12 vertices, only with a top byte of zero.
    EXPECT_EQ(flare.renderObject->GetVertexList()[8].diffuse, 0x00FFFFFFu);
}

TEST_F(LensFlareTest, AFlareWithoutElementsHasNoMaterialAndNoSprites)
{
    CPLensFlare& flare = Flare("// nothing here\n");
    EXPECT_FALSE(flare.renderObject->GetMaterial().IsValid());
    flare.SetSourceVisible(true);
    flare.Update();
    EXPECT_TRUE(flare.renderObject->GetVertexList().empty());

    CPLensFlare missing(Context(), Context(), Context());
    // No layout text is loaded for this name, and the screen is left empty without failing.
    missing.Load("no_such_flare", 198);
    EXPECT_TRUE(missing.elements.empty());
    EXPECT_FALSE(missing.renderObject->GetMaterial().IsValid());
}

TEST_F(LensFlareTest, LoadReadsTheNameWithoutANumber)
{
    WriteFile("data/interface/lensflare2.int", kFlare);
    CPLensFlare flare(Context(), Context(), Context());
    // Only "lensflare2.int" is written. The number 198 is not added to the file name, unlike the
    // "1024" a screen load adds.
    flare.Load("lensflare2", 198);
    EXPECT_EQ(flare.elements.size(), 3u);
    EXPECT_EQ(flare.GetTypeName(), "CPInterface - Interface");
}

// Each number of a flare line is checked in the type it is read into; the
// first line that fails is named, and every line is still read.
TEST_F(LensFlareTest, NumbersOutsideTheirTypeNameTheirLine)
{
    const std::string good = "f.tga\t1\t1\t1\t255\t20\t20\t0\t0\n";
    const char* const kFields = "a line without the nine fields of a flare element";
    const char* const kRange = "a flare element position or size beyond the whole-number range";
    const struct {
        const char* name;
        std::string text;
        const char* why; // null: whole
        int32_t line;
    } cases[] = {
        {"int32 and float edges", "f.tga\t-2147483648\t3.4e38\t-3.4e38\t4294967295\t2147483647\t0\t0\t0\n",
         nullptr, 0},
        {"eight fields", good + "f.tga\t1\t1\t1\t255\t20\t20\t0\n", kFields, 2},
        {"a scale past the float range", good + good + "f.tga\t1\t1e39\t1\t255\t20\t20\t0\t0\n", kFields, 3},
        {"an axis position past int32", "f.tga\t2147483648\t1\t1\t255\t20\t20\t0\t0\n", kRange, 1},
        {"a width below int32", good + "f.tga\t1\t1\t1\t255\t-2147483649\t20\t0\t0\n", kRange, 2},
        {"a texel place past int32", "f.tga\t1\t1\t1\t255\t20\t20\t0\t99999999999\n" + good, kRange, 1},
        {"the ninth field not a number", good + "f.tga\t1\t1\t1\t255\t20\t20\t0\tx\n", kFields, 2},
        {"a texel place at int32's edges", "f.tga\t1\t1\t1\t255\t20\t20\t-2147483648\t2147483647\n", nullptr,
         0},
        {"a texel place just past int32", "f.tga\t1\t1\t1\t255\t20\t20\t0\t2147483648\n", kRange, 1},
        {"a height just below int32", "f.tga\t1\t1\t1\t255\t20\t-2147483649\t0\t0\n", kRange, 1},
        // Two damaged lines: the first is named.
        {"a short line, then one past int32",
         good + "f.tga\t1\t1\t1\n" + "f.tga\t2147483648\t1\t1\t255\t20\t20\t0\t0\n", kFields, 2},
        {"a line past int32, then a short one",
         "f.tga\t1\t1\t1\t255\t20\t20\t2147483648\t0\n" + good + "f.tga\n", kRange, 1},
    };
    // Each case gets a new flare, so elements from one case never carry over into the next.
    for (const auto& c : cases) {
        CPLensFlare flare(Context(), Context(), Context());
        const TextStop stop = flare.LoadText("lensflare2", 198, c.text.data(), c.text.size());
        // A number past the float range counts as a missing field, while a whole number past int32
        // gets its own range reason.
        EXPECT_EQ(stop.whole, c.why == nullptr) << c.name << ": " << stop.why;
        if (c.why) {
            EXPECT_EQ(stop.why, c.why) << c.name;
            EXPECT_EQ(stop.line, c.line) << c.name;
        }
        // Every case text ends each line with a newline, so this count equals the number of lines.
        // A damaged line still adds an element.
        EXPECT_EQ(flare.elements.size(), static_cast<size_t>(std::count(c.text.begin(), c.text.end(), '\n')))
            << c.name;
    }
}

} // namespace
