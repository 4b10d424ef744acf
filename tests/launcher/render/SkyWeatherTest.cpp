// The sky's weather walk over its cloud layers, the cloud files and the
// drawing of the clouds.
#include "PLauncherContext.h"
#include "SkyTestSupport.h"

#include "PFileRefusals.h"

#include <numbers>

using d3d_standin::Call;

namespace {

// Values are kept as text so a test can write any field as the file would; the defaults are a
// fair, never overcast entry of fade 10, mean 60 and spread 0.5, drawn with probability 1.
struct Entry {
    std::string fade = "10", mean = "60", spread = "0.5", set = "clouds_fair.txt", overcast = "0",
                probability = "1";
};

// Each entry takes sixteen lines: fade, mean, spread and set, eight p lines, overcast, probability
// and a last p line. The nine p values 1, 2, 3.5, -4.25, 5, 6.5, 7, 8 and 9 come back as
// parameter1 to parameter9. The header for one entry, "entries 1\n", is ten characters long.
std::string LayerTable(const std::vector<Entry>& entries)
{
    std::string s = "entries " + std::to_string(entries.size()) + "\n";
    for (const Entry& e : entries)
        s += "fade " + e.fade + "\nmean " + e.mean + "\nspread " + e.spread + "\nset " + e.set +
             "\np 1\np 2\np 3.5\np -4.25\np 5\np 6.5\np 7\np 8\novercast " + e.overcast + "\nprobability " +
             e.probability + "\np 9\n";
    return s;
}

class SkyWeatherTest : public SkyTest {
  protected:
    // The demo sky over another layer table and, when given, more sets.
    Skyscape& DemoSkyWith(const std::vector<Entry>& entries, const std::vector<std::string>& moreSets = {})
    {
        // The demo sky is copied and altered rather than rewritten: its layer table becomes
        // layers_test.txt and its set count grows by the extra names, which are appended as the
        // file's last lines after its own two. It is written and loaded as sky 950.
        WriteFile("data/clouds/layers_test.txt", LayerTable(entries));
        std::string sky = ReadText("data/clouds/skyscape1.txt");
        Replace(sky, "cloud_layers layers.txt", "cloud_layers layers_test.txt");
        Replace(sky, "cloud_sets 2", "cloud_sets " + std::to_string(2 + moreSets.size()));
        for (const std::string& name : moreSets)
            sky += "cloud_set " + name + "\n";
        WriteFile("data/clouds/skyscape950.txt", sky);
        return LoadSky(950);
    }

    static void Replace(std::string& text, const std::string& from, const std::string& to)
    {
        // Only the first occurrence is replaced. A failed ASSERT returns from this helper only, so
        // the caller goes on with the text as it was, the test already marked failed.
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }

    // Runs a frame that ends with a change of the weather.
    static void ForceChange(Skyscape& sky)
    {
        // Putting the timer one past the next change time makes this frame's change certain; the
        // zero step adds no time of its own.
        sky.weatherTimer = sky.nextChangeTime + 1.0f;
        sky.Render(0.0f);
    }

    static CloudModel& FirstCloud(Skyscape& sky, const std::string& set)
    {
        // at() throws when the set was not loaded, and clouds[0] must exist; its first member is
        // the cloud's model.
        return *sky.cloudSets.at(set)->clouds[0].first;
    }
};

TEST_F(SkyWeatherTest, ChangeTimesLieWithinTheMeanGiveOrTakeItsSpread)
{
    Skyscape sky(*render_);
    sky.activeEntry.meanDuration = 10.0f;
    sky.activeEntry.spread = 0.5f;
    float lowest = 1e9f, highest = -1e9f;
    for (int i = 0; i < 3000; ++i) {
        const float t = sky.DrawChangeTime();
        lowest = std::min(lowest, t);
        highest = std::max(highest, t);
    }
    // Mean 10 with spread 0.5 spans 10 − 5 = 5 to 10 + 5 = 15. The draw steps in hundredths of
    // that span of 10, so its top is 5 + 99 × 0.1 = 14.9 and 15 itself is never drawn; 3000 draws
    // reach both ends.
    EXPECT_FLOAT_EQ(lowest, 5.0f);
    EXPECT_FLOAT_EQ(highest, 14.9f);
}

TEST_F(SkyWeatherTest, EntriesAreDrawnByTheirProbabilityAndNeverRepeated)
{
    Entry always, never;
    always.set = "clouds_storm.txt";
    never.probability = "0";
    // Three entries: 0 fair, 1 storm, 2 fair again but with probability 0.
    Skyscape& sky = DemoSkyWith({Entry{}, always, never});
    ASSERT_TRUE(sky.HasWeather());
    // The parameters the sky keeps but does not use, in their order and types.
    const CloudLayerEntry& kept = sky.cloudLayer.entries[2];
    EXPECT_EQ(kept.parameter1, 1);
    EXPECT_EQ(kept.parameter2, 2);
    EXPECT_EQ(kept.parameter3, 3.5f);
    EXPECT_EQ(kept.parameter4, -4.25f);
    EXPECT_EQ(kept.parameter5, 5);
    EXPECT_EQ(kept.parameter6, 6.5f);
    EXPECT_EQ(kept.parameter7, 7);
    EXPECT_EQ(kept.parameter8, 8);
    EXPECT_EQ(kept.parameter9, 9);
    EXPECT_EQ(kept.probability, 0.0f);
    int counts[3] = {0, 0, 0};
    // Each forced change must move to an entry other than the current one, so with entry 2 almost
    // never accepted the walk mostly alternates between 0 and 1, giving each more than 100 of the
    // 300 changes.
    for (int change = 0; change < 300; ++change) {
        const int before = sky.currentEntry;
        ForceChange(sky);
        ASSERT_NE(sky.currentEntry, before);
        ++counts[sky.currentEntry];
        EXPECT_EQ(sky.activeEntry.setName,
                  sky.cloudLayer.entries[static_cast<size_t>(sky.currentEntry)].setName);
    }
    // Probability 0 passes only when the draw of a hundred gives 0.
    EXPECT_GT(counts[0], 100);
    EXPECT_GT(counts[1], 100);
    EXPECT_LT(counts[2], 15);
}

TEST_F(SkyWeatherTest, TheSameSetChangesTheLayerButNotTheClouds)
{
    Entry overcast;
    overcast.overcast = "1";
    overcast.fade = "7";
    // Both entries name the fair set, so the change alters only the layer's values: overcast, and
    // a fade time of 7.
    Skyscape& sky = DemoSkyWith({Entry{}, overcast});
    CloudSet* fair = sky.cloudSets.at("clouds_fair.txt");
    sky.Render(0.1f); // the first set is shown
    // A fade part way through, so that the change's reset of it to 0 is seen.
    sky.fadeValue = 3.0f;
    ForceChange(sky);
    EXPECT_EQ(sky.currentEntry, 1);
    EXPECT_NE(sky.activeEntry.overcast, 0);
    EXPECT_EQ(sky.activeEntry.fadeTime, 7.0f);
    EXPECT_EQ(sky.activeSets, std::vector<CloudSet*>{fair});
    EXPECT_EQ(sky.fadeValue, 0.0f);
    EXPECT_TRUE(sky.fadingIn);
    for (const auto& [model, value] : fair->clouds) {
        EXPECT_FALSE(model->updateFlag1);
        EXPECT_FALSE(model->leaving);
        EXPECT_FALSE(model->arriving);
    }
}

TEST_F(SkyWeatherTest, AChangeFadesTheOldSetOutAndTheNewOneInAndKeepsOnlyThoseTwo)
{
    // A copy of the fair set under a third name, so that each of the three entries has its own
    // set.
    WriteFile("data/clouds/clouds_high.txt", ReadText("data/clouds/clouds_fair.txt"));
    Entry storm, high;
    storm.set = "clouds_storm.txt";
    high.set = "clouds_high.txt";
    Skyscape& sky = DemoSkyWith({Entry{}, storm, high}, {"clouds_high.txt"});
    ASSERT_TRUE(sky.HasWeather());
    ASSERT_EQ(sky.cloudSets.size(), 3u);
    auto setOf = [&](int entry) {
        return sky.cloudSets.at(sky.cloudLayer.entries[static_cast<size_t>(entry)].setName);
    };

    // After every change the active list holds just the set left and the set entered, however many
    // changes came before; entries never repeat, so old and next always differ.
    for (int change = 0; change < 6; ++change) {
        CloudSet* old = setOf(sky.currentEntry);
        ForceChange(sky);
        CloudSet* next = setOf(sky.currentEntry);
        ASSERT_EQ(sky.activeSets, (std::vector<CloudSet*>{old, next}));
        EXPECT_TRUE(old->hidden);
        EXPECT_FALSE(old->shown);
        EXPECT_TRUE(next->shown);
        EXPECT_FALSE(next->activation);
        for (const auto& [model, value] : old->clouds) {
            EXPECT_TRUE(model->leaving);
            EXPECT_TRUE(model->updateFlag1 && model->updateFlag2);
        }
        for (const auto& [model, value] : next->clouds) {
            EXPECT_TRUE(model->arriving);
            // Arriving clouds fade from 255 down to 0 and stand at their base position moved by
            // their set's offset.
            EXPECT_EQ(model->fadeStart, 255.0f);
            EXPECT_EQ(model->fadeEnd, 0.0f);
            EXPECT_EQ(model->position, model->basePosition + next->offset);
        }
    }
}

TEST_F(SkyWeatherTest, TheFadeRisesAfterAChangeAndFallsBeforeTheNext)
{
    Skyscape& sky = LoadSky(1);
    const float fadeTime = sky.activeEntry.fadeTime;
    float previous = 0;
    int changes = 0;
    for (int frame = 0; frame < 600 && changes < 3; ++frame) {
        const float timer = sky.weatherTimer, next = sky.nextChangeTime;
        // The demo sky's time scale is 4, so a step of 0.25 is 0.25 × 4 = 1 unit of sky time.
        sky.Render(0.25f); // one unit of sky time a frame
        ASSERT_GE(sky.fadeValue, 0.0f);
        ASSERT_LE(sky.fadeValue, sky.activeEntry.fadeTime);
        if (sky.weatherTimer < timer) { // a change: the fade had run down and starts again
            ++changes;
            EXPECT_LE(previous, 1.0f) << frame;
            EXPECT_EQ(sky.fadeValue, 0.0f);
            EXPECT_TRUE(sky.fadingIn);
        } else if (!sky.fadingIn) {
            EXPECT_LE(next - timer - 1.0f, fadeTime) << frame; // only within the fade time of the change
        }
        previous = sky.fadeValue;
    }
    EXPECT_EQ(changes, 3);
}

TEST_F(SkyWeatherTest, CloudFilesLoadScaledTurnedAndBounded)
{
    // Five small cloud files: one centred below the origin, two particles with the second on its
    // centre, none at all, a particle naming centre 1 of a single centre, and a count of a million
    // particles in an eight-line file.
    WriteFile("data/clouds/negative.txt", "c 1\nc -10 -10 -10\np 1\np -5 -5 -5\ni 1 2\nv 0.5\nc 0\ns 1 0\n");
    WriteFile("data/clouds/two.txt",
              "c 2\nc 0 0 0\nc 1 0 0\np 2\np 1 0 0\ni 3 4\nv 0.25\nc 0\ns 3 4\n"
              "p 1 0 0\ni 0 0\nv 0\nc 1\ns 1 1\nt 1\nt 2\nt 3\nt 4\nt 5\nt 6\nt 7\nt 8\n");
    WriteFile("data/clouds/none.txt", "c 0\np 0\nt 1\nt 2\nt 3\nt 4\nt 5\nt 6\nt 7\nt 8\n");
    WriteFile("data/clouds/bad_centre.txt", "c 1\nc 0 0 0\np 1\np 1 0 0\ni 0 0\nv 0\nc 1\ns 1 1\n");
    WriteFile("data/clouds/too_many.txt", "c 1\nc 0 0 0\np 1000000\np 1 0 0\ni 0 0\nv 0\nc 0\ns 1 1\n");

    CloudModel negative;
    negative.Load(ProcessContext().files, "negative.txt", 1.0f, 0.0f);
    ASSERT_EQ(negative.particles.size(), 1u);
    EXPECT_EQ(negative.radius, 6.0f); // the bounds start at the origin
    EXPECT_EQ(negative.halfHeight, 3.0f);
    EXPECT_EQ(negative.particles[0].integer2, 2);
    EXPECT_EQ(negative.particles[0].owner, &negative);

    CloudModel two;
    two.Load(ProcessContext().files, "two.txt", 1.0f, 0.0f);
    ASSERT_EQ(two.particles.size(), 2u);
    EXPECT_EQ(two.particles[0].normal, D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(two.particles[1].normal, D3DXVECTOR3(0, 0, 0)); // on its centre
    EXPECT_EQ(two.radius, 6.0f);                              // 1 + sqrt(3^2 + 4^2)
    EXPECT_EQ(two.halfHeight, 2.5f);
    EXPECT_EQ(two.value1, 1.0f);
    EXPECT_EQ(two.value2, 2.0f);
    EXPECT_EQ(two.shading[5], 8.0f);

    CloudModel doubled;
    // Scale 2 doubles positions and sizes, 1 → 2, 3 → 6 and 4 → 8, but leaves the normals unit
    // length.
    doubled.Load(ProcessContext().files, "two.txt", 2.0f, 0.0f);
    EXPECT_EQ(doubled.particles[0].position, D3DXVECTOR3(2, 0, 0));
    EXPECT_EQ(doubled.particles[0].normal, D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(doubled.particles[1].normal, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(doubled.particles[0].size1, 6.0f);
    EXPECT_EQ(doubled.particles[0].size2, 8.0f);

    CloudModel turned;
    // A quarter turn carries the particle at (1, 0, 0) to (0, 1, 0), and its normal with it.
    turned.Load(ProcessContext().files, "two.txt", 1.0f, std::numbers::pi_v<float> / 2);
    EXPECT_NEAR(turned.particles[0].position.x, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.particles[0].position.y, 1.0f, 1e-6f);
    EXPECT_NEAR(turned.particles[0].normal.y, 1.0f, 1e-6f);

    CloudModel none;
    none.Load(ProcessContext().files, "none.txt", 1.0f, 0.0f);
    EXPECT_TRUE(none.particles.empty());
    EXPECT_EQ(none.radius, 0.0f);
    EXPECT_EQ(none.halfHeight, 0.0f);

    // Refused whole: a centre the file lacks, more particles than lines, no file.
    for (const char* name : {"bad_centre.txt", "too_many.txt", "missing.txt", "..\\clouds\\two.txt"}) {
        SCOPED_TRACE(name);
        CloudModel refused;
        refused.Load(ProcessContext().files, name, 3.0f, 0.5f);
        EXPECT_TRUE(refused.particles.empty());
        EXPECT_EQ(refused.value1, 20.0f);
        EXPECT_EQ(refused.shading[0], 128.0f);
        EXPECT_EQ(refused.scale, 3.0f);
        EXPECT_EQ(refused.angle, 0.5f);
    }
    // A set or a table announcing more than it holds is left as it was.
    WriteFile("data/clouds/set_too_many.txt", "o 1 2 3\nv 1\nv 2\nv 0 0 1\nv 3\nclouds 99999\nf two.txt\n");
    // substr(10) drops the ten characters of "entries 1\n", so the single entry's sixteen lines
    // follow a header announcing three.
    WriteFile("data/clouds/table_too_many.txt", "entries 3\n" + LayerTable({Entry{}}).substr(10));
    CloudSet set;
    set.Load(ProcessContext().files, "set_too_many.txt");
    EXPECT_TRUE(set.clouds.empty());
    EXPECT_EQ(set.offset, D3DXVECTOR3());
    EXPECT_EQ(set.setValue1, 0.0f);
    CloudLayer table;
    table.Load(ProcessContext().files, "table_too_many.txt");
    EXPECT_TRUE(table.entries.empty());

    // The demo's variant whose cloud names a centre it lacks.
    Skyscape& sky = LoadSky(120);
    // The weather survives one bad cloud; only that cloud is left without particles.
    EXPECT_TRUE(sky.HasWeather());
    EXPECT_TRUE(FirstCloud(sky, "clouds_bad.txt").particles.empty());
}

TEST_F(SkyWeatherTest, SetAndTableNamesStayInTheCloudsFolder)
{
    WriteFile("data/outside.txt", ReadText("data/clouds/clouds_fair.txt"));
    skytest::Sky s;
    s.sets = {"..\\outside.txt", "clouds_fair.txt"};
    s.layers = "..\\clouds\\layers.txt";
    Skyscape& sky = LoadSky(s);
    ASSERT_TRUE(sky.IsValid());
    EXPECT_TRUE(sky.cloudSets.at("..\\outside.txt")->clouds.empty());
    EXPECT_EQ(sky.cloudSets.at("clouds_fair.txt")->clouds.size(), 2u);
    EXPECT_TRUE(sky.cloudLayer.entries.empty());
}

TEST_F(SkyWeatherTest, CloudsOfTheActiveSetsAreCameraFacingQuadsThatFade)
{
    D3DXMATRIX view;
    D3DXMatrixIdentity(&view);
    device_->SetTransform(D3DTS_VIEW, &view);
    Skyscape& sky = LoadSky(1);
    Log().ClearLog();
    sky.Render(0.25f);
    // The fair set, shown from the start: 12 + 6 particles at full alpha.
    const auto draws = CallsOf({Call::DrawIndexedPrimitive});
    ASSERT_FALSE(draws.empty());
    const auto& cloudDraw = draws.back();
    EXPECT_EQ(cloudDraw.object, sky.clouds.vertexBuffer);
    EXPECT_EQ(d3d_standin::DrawIndexedPrimitiveArgs::Of(cloudDraw).vertexCount, 72u);
    EXPECT_EQ(d3d_standin::DrawIndexedPrimitiveArgs::Of(cloudDraw).primitiveCount, 36u);
    const CloudModel& first = FirstCloud(sky, "clouds_fair.txt");
    const CloudParticle& p = first.particles[0];
    // With the identity view the first corner sits at the particle's lower left, size1 from its
    // centre in x and in y, at the same depth.
    const MeshVertex& corner = sky.clouds.workingVertices[0];
    EXPECT_FLOAT_EQ(corner.x, first.position.x + p.position.x - p.size1);
    EXPECT_FLOAT_EQ(corner.y, first.position.y + p.position.y - p.size1);
    EXPECT_FLOAT_EQ(corner.z, first.position.z + p.position.z);
    EXPECT_EQ(corner.diffuse, 0xFFFFFFFFu);

    // The storm comes: over the fade time of ten frames its clouds appear
    // and the fair ones go.
    ForceChange(sky);
    ASSERT_EQ(sky.activeEntry.setName, "clouds_storm.txt");
    const CloudModel& storm = FirstCloud(sky, "clouds_storm.txt");
    sky.Render(0.25f);
    EXPECT_EQ(sky.clouds.CloudAlpha(&storm), 26);  // 255 - (255 - 25.5)
    EXPECT_EQ(sky.clouds.CloudAlpha(&first), 230); // 255 - 25.5
    int storming = 26;
    // Each of nine more frames raises the storm's alpha, reaching 255 on the tenth frame of the
    // fade.
    for (int frame = 0; frame < 9; ++frame) {
        sky.Render(0.25f);
        EXPECT_GT(sky.clouds.CloudAlpha(&storm), storming);
        storming = sky.clouds.CloudAlpha(&storm);
    }
    EXPECT_EQ(storming, 255);
    EXPECT_EQ(sky.clouds.CloudAlpha(&first), 0);
    Log().ClearLog();
    sky.Render(0.25f);
    // The storm's 12 + 6 + 12 only.
    EXPECT_EQ(
        d3d_standin::DrawIndexedPrimitiveArgs::Of(CallsOf({Call::DrawIndexedPrimitive}).back()).vertexCount,
        4u * 30u);

    // Another view turns the quads with it.
    const D3DXVECTOR3 eye(0, 0, 0), at(1, 0, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    device_->SetTransform(D3DTS_VIEW, &view);
    sky.Render(0.25f);
    const MeshVertex& a = sky.clouds.workingVertices[0];
    const MeshVertex& b = sky.clouds.workingVertices[1];
    // Looking along x with z up, the view's right is y.
    EXPECT_NEAR(b.x - a.x, 0.0f, 1e-4f);
    EXPECT_NEAR(b.z - a.z, 0.0f, 1e-4f);
    EXPECT_NEAR(b.y - a.y, 2 * storm.particles[0].size1, 1e-3f);
}

TEST_F(SkyWeatherTest, CloudsPastTheBuffersAreDropped)
{
    // One cloud of 6000 particles on a 100 × 60 grid, i % 100 across and i / 100 up, more than the
    // buffers take.
    std::string cloud = "c 1\nc 0 0 0\np 6000\n";
    for (int i = 0; i < 6000; ++i)
        cloud +=
            "p " + std::to_string(i % 100) + " " + std::to_string(i / 100) + " 0\ni 0 0\nv 0\nc 0\ns 1 1\n";
    WriteFile("data/clouds/huge.txt", cloud);
    WriteFile("data/clouds/huge_set.txt",
              "o 0 0 0\nv 0\nv 0\nv 0 0 0\nv 0\nclouds 1\nf huge.txt\np 0 0 0\ns 1\na 0\nv 1\n");
    CloudSet set;
    set.Load(ProcessContext().files, "huge_set.txt");
    ASSERT_EQ(set.clouds[0].first->particles.size(), 6000u);
    VolumeCloud clouds(*render_);
    // Drawing stops at kMaxQuads quads with the working vertices filled to kMaxVertices; the rest
    // is dropped and there is still a single draw call.
    EXPECT_EQ(clouds.DrawClouds({&set}, 10.0f, 1.0f), VolumeCloud::kMaxQuads);
    EXPECT_EQ(clouds.workingVertices.size(), VolumeCloud::kMaxVertices);
    EXPECT_EQ(DrawsOf(clouds.vertexBuffer), 1u);
}

} // namespace

TEST_F(SkyWeatherTest, ASkyNamingACloudSetFileThatIsNotThereIsNamed)
{
    // Three cases: every set present, so nothing is named; a second set missing; a set named out
    // of the folder. A missing set is named against the sky file, whose path starts the message,
    // while the sky stays valid.
    for (const std::vector<std::string>& sets :
         {std::vector<std::string>{"clouds_fair.txt"},
          std::vector<std::string>{"clouds_fair.txt", "clouds_gone.txt"},
          std::vector<std::string>{"..\\outside.txt"}}) {
        SCOPED_TRACE(sets.back());
        skytest::Sky s;
        s.sets = sets;
        ClearFileRefusals(ProcessContext().files);
        Skyscape& sky = LoadSky(s);
        EXPECT_TRUE(sky.IsValid()) << "the sky itself is whole";
        if (sets.back() == "clouds_fair.txt") {
            EXPECT_TRUE(FileRefusals(ProcessContext().files).empty())
                << DescribeRefusal(FileRefusals(ProcessContext().files).front());
        } else {
            ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
            const std::string said = DescribeRefusal(FileRefusals(ProcessContext().files)[0]);
            EXPECT_EQ(said.rfind("Data\\Clouds\\skyscape", 0), 0u) << said;
            EXPECT_NE(said.find("names a cloud set file that is not there: " + sets.back()),
                      std::string::npos)
                << said;
        }
    }
}
