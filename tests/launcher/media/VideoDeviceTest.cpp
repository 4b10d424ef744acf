// The film players on the renderer's device: the texture is made there in
// the format of the screen depth and the first frame lands in its top left.
// (This file sees the device's declarations, so it keeps clear of the COM
// ones the other media tests use.)
#include "PAVIPlayer.h"
#include "PEngineSettings.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PProcessState.h"
#include "PResourceManagers.h"
#include "PTexture.h"
#include "PVideoTextureD3D.h"
#include "d3d9.h"
#include "gamedata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

class VideoDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The process id in the folder name keeps test processes running at the same time apart,
        // and remove_all clears anything left there by an earlier run.
        root_ = std::filesystem::temp_directory_path() / ("pd_media_device_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::string error;
        // The films are written before the host root is pointed at the folder, and a failed write
        // stops SetUp with the writer's error text.
        ASSERT_TRUE(gamedata::WriteFiles(root_.string(), gamedata::Films(), &error)) << error;
        SetHostRoot(ProcessContext().files, root_.string());
        state_ = std::make_unique<ProcessState>();
        // The device is made with default parameters, and every test below depends on it, so a
        // failure aborts SetUp.
        ASSERT_EQ(d3d_standin::CreateDevice({}, &device_), D3D_OK);
        // The device's release is handed to the process state, so it runs when state_ is reset in
        // TearDown and not when the fixture is destroyed; the lambda keeps its own copy of the
        // pointer.
        state_->AtEnd(StatePart::kDevice, [device = device_] { device->Release(); });
        // Players given textures_ make their frame textures on device_.
        textures_.maker = DeviceVideoTextureMaker(device_);
    }
    void TearDown() override
    {
        // The state goes first, which releases the device; the host root is then emptied so later
        // tests do not resolve paths into the folder removed next.
        state_.reset();
        SetHostRoot(ProcessContext().files, "");
        std::filesystem::remove_all(root_);
    }

    std::filesystem::path root_;
    std::unique_ptr<ProcessState> state_;
    // This is a raw pointer whose one Release is the hook registered on the state, not the
    // fixture.
    IDirect3DDevice9* device_ = nullptr;
    // These hooks are handed to every player the tests make: SetUp fills in the maker, and the
    // second test also sets the filer.
    VideoTextureHooks textures_;
};

} // namespace

TEST_F(VideoDeviceTest, TheFirstFrameLandsInTheDeviceTextureInItsFormat)
{
    struct Case {
        int32_t depth;
        D3DFORMAT format;
    };
    // Each screen depth is paired with the texture format the device texture must have: 32 gives
    // X8R8G8B8 and 16 gives R5G6B5.
    for (const Case c : {Case{32, D3DFMT_X8R8G8B8}, Case{16, D3DFMT_R5G6B5}}) {
        SCOPED_TRACE(c.depth);
        ProcessContext().settings.ColourDepth = c.depth;
        // The player is made after the depth is set, so Play sees the new depth.
        CPAVIPlayer player(ProcessContext(), ProcessContext(), textures_);
        ASSERT_EQ(player.Play("intro.avi", true), S_OK);
        player.Update();
        // The cast holds because the maker in textures_ is DeviceVideoTextureMaker; Get yields the
        // device texture behind the player's texture.
        auto* texture = static_cast<DeviceVideoTexture*>(player.GetTexture())->Get();
        D3DSURFACE_DESC desc;
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        // The 320 x 240 film is rounded up to the next power of two strictly above it in each
        // axis: 320 gives 512 and 240 gives 256.
        EXPECT_EQ(desc.Width, 512u);
        EXPECT_EQ(desc.Height, 256u);
        EXPECT_EQ(texture->GetLevelCount(), 1u); // frames are written to the top level only

        D3DLOCKED_RECT locked;
        // Level 0 is locked whole, with no flags, to read the pixels through pBits and Pitch.
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // These are the four corners of the 320 x 240 first frame.
        for (auto [x, y] : {std::pair{0u, 0u}, {319u, 0u}, {0u, 239u}, {319u, 239u}}) {
            const uint32_t rgb = gamedata::FilmPixel(x, y, 0);
            // Rows are stepped by the locked Pitch, which need not equal width times pixel size.
            const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + locked.Pitch * y;
            if (c.depth == 32) {
                uint32_t v;
                // memcpy reads the pixel without an aligned load, and the mask drops the unused
                // top byte of X8R8G8B8.
                std::memcpy(&v, row + 4 * x, 4);
                EXPECT_EQ(v & 0xFFFFFF, rgb) << x << "," << y;
            } else {
                // The 16-bit pixel is assembled low byte first.
                const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
                // The 5-6-5 packing keeps the top bits of each channel; for example, rgb 0xFF8040
                // gives (31 << 11) | (32 << 5) | 8 = 0xFC08.
                const uint32_t expected =
                    (((rgb >> 16 & 0xFF) >> 3) << 11) | (((rgb >> 8 & 0xFF) >> 2) << 5) | ((rgb & 0xFF) >> 3);
                EXPECT_EQ(v, expected) << x << "," << y;
            }
        }
        // The level is unlocked before the next pass destroys this player and its texture.
        texture->UnlockRect(0);
    }
}

TEST_F(VideoDeviceTest, ThePlayersTakeOverTheVideoEntriesOfTheTextureManager)
{
    // Providing the resource managers is what gives context.textures, the manager whose entries
    // are checked below.
    ProvideResourceManagers(*state_, state_->Context(), state_->Context());
    LauncherContext& context = state_->Context();
    // With this filer, players enter their textures into the texture manager of this context.
    textures_.filer = TextureManagerFiler(context);
    // Release returns the count left after it, so this AddRef and Release pair yields the current
    // reference count and leaves it unchanged.
    auto references = [](IDirect3DTexture9* t) {
        t->AddRef();
        return t->Release();
    };
    {
        // The block scope destroys both players before the entries are checked after it.
        CPAVIPlayer first(ProcessContext(), ProcessContext(), textures_);
        // CPAVIPlayer fills the "video" entry and CPAVIPlayer1 fills the "video1" entry.
        CPAVIPlayer1 second(ProcessContext(), ProcessContext(), textures_);
        ASSERT_EQ(first.Play("intro.avi", true), S_OK);
        ASSERT_EQ(second.Play("intro.avi"), S_OK);
        auto& entries = context.textures->Textures();
        ASSERT_EQ(entries.count("video"), 1u) << "made when absent";
        ASSERT_EQ(entries.count("video1"), 1u);
        CPTexture* video = entries["video"];
        CPTexture* video1 = entries["video1"];
        IDirect3DTexture9* frames = static_cast<DeviceVideoTexture*>(first.GetTexture())->Get();
        IDirect3DTexture9* frames1 = static_cast<DeviceVideoTexture*>(second.GetTexture())->Get();
        EXPECT_EQ(video->name, "VIDEO");
        EXPECT_EQ(video->texture, frames);
        // A count of 1 means the "VIDEO" entry adds no reference of its own.
        EXPECT_EQ(references(frames), 1u)
            << "the player's alone: \"VIDEO\" is never released by its texture object";
        EXPECT_EQ(video1->name, "VIDEO1");
        EXPECT_EQ(video1->texture, frames1);
        // A count of 2 is the player's reference plus the one held through the "VIDEO1" entry.
        EXPECT_EQ(references(frames1), 2u) << "\"VIDEO1\" holds a reference its texture object gives back";

        // A new screen depth remakes the texture: the entry follows.
        ProcessContext().settings.ColourDepth = 16;
        ASSERT_EQ(first.Play("intro.avi", true), S_OK);
        // The same CPTexture object stays in the entry; only its texture member is moved to the
        // remade device texture.
        EXPECT_EQ(video->texture, static_cast<DeviceVideoTexture*>(first.GetTexture())->Get());
    }
    auto& entries = context.textures->Textures();
    // The entries outlive the players, but their textures are cleared.
    EXPECT_EQ(entries["video"]->texture, nullptr) << "a player that goes takes its texture from the entry";
    EXPECT_EQ(entries["video1"]->texture, nullptr);
}
