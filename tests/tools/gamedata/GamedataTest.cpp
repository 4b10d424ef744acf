// The demo data: names in lower case, sounds in the forms the engine loads
// them in, music as PCM WAV and Ogg Vorbis and the two films with their known
// pixels.
#include "gamedata.h"
#include "avi_reader.h"
#include "d3dx9.h"
#include "mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace {

struct WaveHead {
    uint16_t tag, channels, bits;
    uint32_t rate;
};

WaveHead Head(const std::vector<uint8_t>& wav)
{
    WaveHead h{};
    std::memcpy(&h.tag, &wav[20], 2);
    std::memcpy(&h.channels, &wav[22], 2);
    std::memcpy(&h.rate, &wav[24], 4);
    std::memcpy(&h.bits, &wav[34], 2);
    return h;
}

} // namespace

TEST(Gamedata, NamesAreLowerCaseAndUnique)
{
    std::set<std::string> seen;
    for (const auto& family : {gamedata::Sounds(), gamedata::Music(), gamedata::Films(), gamedata::Meshes(),
                               gamedata::Animations(), gamedata::Effects(), gamedata::Textures(),
                               gamedata::ImageFormats(), gamedata::Sky(), gamedata::BrokenSkies()})
        for (const auto& f : family) {
            EXPECT_TRUE(std::none_of(f.path.begin(), f.path.end(), [](char c) { return std::isupper(c); }))
                << f.path;
            EXPECT_TRUE(seen.insert(f.path).second) << f.path;
        }
}

TEST(Gamedata, SoundsAreListedWithTheirModesAndThreeDOnesAreMono16Bit)
{
    const auto files = gamedata::Sounds();
    ASSERT_EQ(files.size(), gamedata::DemoSounds().size());
    for (const auto& entry : gamedata::DemoSounds()) {
        auto it = std::find_if(files.begin(), files.end(), [&](const gamedata::File& f) {
            return f.path == "data/sounds/" + entry.name;
        });
        ASSERT_NE(it, files.end()) << entry.name;
        const WaveHead h = Head(it->bytes);
        EXPECT_EQ(h.tag, 1) << entry.name;
        if (entry.mode == 1) {
            EXPECT_EQ(h.channels, 1) << entry.name;
            EXPECT_EQ(h.bits, 16) << entry.name;
        }
    }
    // Music: WAV as PCM, and a track as a game ships it, in Ogg Vorbis, that
    // the decoder reads back.
    size_t compressed = 0;
    for (const auto& f : gamedata::Music()) {
        if (!f.path.ends_with(".ogg")) {
            EXPECT_EQ(Head(f.bytes).tag, 1) << f.path;
            continue;
        }
        ++compressed;
        ASSERT_GE(f.bytes.size(), 4u);
        EXPECT_EQ(std::string(f.bytes.begin(), f.bytes.begin() + 4), "OggS") << f.path;
        std::string why;
        const auto pcm = mixer::DecodeMemory(f.bytes, &why);
        ASSERT_TRUE(pcm) << f.path << ": " << why;
        EXPECT_GT(pcm->Frames(), static_cast<size_t>(pcm->rate) * 10) << f.path;
    }
    EXPECT_GE(compressed, 1u);
}

TEST(Gamedata, FilmsHaveTheirSizesAndKnownPixels)
{
    const auto films = gamedata::Films();
    ASSERT_EQ(films.size(), 2u);
    const std::pair<uint32_t, uint32_t> sizes[] = {{320, 240}, {256, 256}};
    for (size_t i = 0; i < films.size(); ++i) {
        const auto film = dshow_standin::ParseAvi(films[i].bytes);
        ASSERT_TRUE(film) << films[i].path;
        EXPECT_EQ(film->width, sizes[i].first);
        EXPECT_EQ(film->height, sizes[i].second);
        std::vector<uint8_t> picture(size_t{film->width} * film->height * 4);
        const size_t last = film->frames.size() - 1;
        dshow_standin::DecodeAviFrame(films[i].bytes, *film, last, picture.data(), film->width * 4);
        uint32_t corner;
        std::memcpy(&corner, &picture[picture.size() - 4], 4);
        EXPECT_EQ(corner,
                  gamedata::FilmPixel(film->width - 1, film->height - 1, static_cast<uint32_t>(last)));
    }
}

TEST(Gamedata, AFilmWithSoundHoldsOneSoundChunkAFrameAndASilentOneNone)
{
    for (const bool audio : {true, false}) {
        const auto bytes = gamedata::MakeAvi({8, 6, 24, 5, 40000, audio});
        const std::string text(bytes.begin(), bytes.end());
        std::size_t chunks = 0;
        for (std::size_t at = 0; (at = text.find("01wb", at)) != std::string::npos; ++at)
            ++chunks;
        EXPECT_EQ(chunks, audio ? 5u : 0u) << (audio ? "with sound" : "silent");
    }
}

// Each level's start posts stand across its road from each other: their
// middle on the track's centre line, the line between them square to it,
// each post within the road's half width of the middle.
TEST(Gamedata, StartPostsStandAcrossTheRoad)
{
    for (int number : {1, 2}) {
        SCOPED_TRACE(number);
        const gamedata::LevelContent level = gamedata::DemoLevel(number);
        const gamedata::LevelObject *left = nullptr, *right = nullptr;
        for (const gamedata::LevelObject& o : level.objects) {
            if (o.name == "stolb_start_left")
                left = &o;
            if (o.name == "stolb_start_right")
                right = &o;
        }
        const auto track = std::find_if(level.paths.begin(), level.paths.end(),
                                        [](const gamedata::LevelPath& p) { return p.name == "c_path"; });
        ASSERT_TRUE(left && right && track != level.paths.end());
        // The centre line's point and direction nearest to the posts' middle,
        // from its curves sampled finely (a segment: start, end, control
        // leaving the start, control entering the end).
        const double mx = (left->position[0] + right->position[0]) / 2,
                     my = (left->position[1] + right->position[1]) / 2;
        double best = 1e18, along[2] = {0, 0};
        for (const gamedata::LevelSegment& s : track->segments)
            for (int i = 0; i < 200; ++i) {
                const double t = i / 200.0, u = 1 - t;
                double p[2], d[2];
                for (int k = 0; k < 2; ++k) {
                    p[k] = u * u * u * s[k] + 3 * u * u * t * s[6 + k] + 3 * u * t * t * s[9 + k] +
                           t * t * t * s[3 + k];
                    d[k] = 3 * u * u * (s[6 + k] - s[k]) + 6 * u * t * (s[9 + k] - s[6 + k]) +
                           3 * t * t * (s[3 + k] - s[9 + k]);
                }
                if (const double gap = std::hypot(p[0] - mx, p[1] - my); gap < best) {
                    best = gap;
                    along[0] = d[0] / std::hypot(d[0], d[1]), along[1] = d[1] / std::hypot(d[0], d[1]);
                }
            }
        EXPECT_LT(best, 1.0) << "the posts' middle on the centre line";
        const double across[2] = {right->position[0] - left->position[0],
                                  right->position[1] - left->position[1]};
        const double width = std::hypot(across[0], across[1]);
        EXPECT_GT(width, 10.0) << "on both sides";
        EXPECT_LT(width, 26.0) << "each within the road's half width";
        EXPECT_LT(std::fabs(across[0] * along[0] + across[1] * along[1]) / width, 0.1)
            << "square to the road";
    }
}

// Level 2's road pieces lie on its slope: where two neighbours along the
// oval meet, their tops are at one height, on the bends too, where the road
// climbs across them. Each top is placed as the level's loader places it
// (the stored turn conjugated).
TEST(Gamedata, Level2RoadPiecesMeetAtOneHeight)
{
    struct Top {
        D3DXVECTOR3 centre, normal;
        float HeightAt(float x, float y) const
        {
            return centre.z - (normal.x * (x - centre.x) + normal.y * (y - centre.y)) / normal.z;
        }
    };
    std::vector<Top> tops;
    for (const gamedata::LevelObject& o : gamedata::DemoLevel(2).objects) {
        if (o.name.rfind("bank", 0) != 0)
            continue;
        const D3DXQUATERNION q(-o.rotation[0], -o.rotation[1], -o.rotation[2], o.rotation[3]);
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &q);
        const float top = 0.02f; // the embankment's top over its origin
        tops.push_back(
            {{o.position[0] + top * m._31, o.position[1] + top * m._32, o.position[2] + top * m._33},
             {m._31, m._32, m._33}});
    }
    ASSERT_EQ(tops.size(), static_cast<size_t>(gamedata::kLevel2RoadTiles));
    float steepest = 0;
    for (size_t i = 0; i < tops.size(); ++i) {
        const Top &a = tops[i], &b = tops[(i + 1) % tops.size()];
        const float x = (a.centre.x + b.centre.x) / 2, y = (a.centre.y + b.centre.y) / 2;
        EXPECT_NEAR(a.HeightAt(x, y), b.HeightAt(x, y), 0.005f) << "pieces " << i + 1 << " and " << i + 2;
        steepest = std::max(steepest, std::abs(b.centre.z - a.centre.z));
    }
    EXPECT_GT(steepest, 0.1f) << "the road climbs from piece to piece somewhere";
}
