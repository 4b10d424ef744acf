#pragma once
// Shared by the media tests: a game folder of its own per test, hand-made
// WAV files and the stand-ins put back to their start.
#include "NSound.h"
#include "PDXError.h"
#include "PEngineSettings.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PProcessState.h"
#include "dshow_standin.h"
#include "dsound_standin.h"
#include "gamedata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace media_test {

// A RIFF file of the given form type holding the chunks in order.
struct Chunk {
    std::string id;
    std::vector<uint8_t> body;
    uint32_t claimed = 0xFFFFFFFF; // the size written; all of body by default
};

inline void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline std::vector<uint8_t> Riff(const std::string& type, const std::vector<Chunk>& chunks)
{
    std::vector<uint8_t> out{'R', 'I', 'F', 'F', 0, 0, 0, 0};
    out.insert(out.end(), type.begin(), type.end());
    for (const Chunk& c : chunks) {
        out.insert(out.end(), c.id.begin(), c.id.end());
        Put32(out, c.claimed == 0xFFFFFFFF ? static_cast<uint32_t>(c.body.size()) : c.claimed);
        out.insert(out.end(), c.body.begin(), c.body.end());
        if (c.body.size() & 1)
            out.push_back(0);
    }
    const auto size = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    return out;
}

// A fmt chunk body: the 16 common bytes, then (when cbSize is given) the
// extra size and that many extra bytes present.
inline std::vector<uint8_t> Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                int cbSize = -1, size_t extraPresent = 0)
{
    std::vector<uint8_t> out;
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    auto put16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    put16(tag);
    put16(channels);
    Put32(out, rate);
    Put32(out, rate * align);
    put16(align);
    put16(bits);
    if (cbSize >= 0) {
        put16(static_cast<uint16_t>(cbSize));
        out.insert(out.end(), extraPresent, uint8_t{0});
    }
    return out;
}

inline std::vector<uint8_t> Ramp(size_t n, uint8_t start = 1)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(start + i * 7);
    return out;
}

// Each test gets an empty game folder as the host root, a fresh device and
// the stand-ins, settings and error reports back at their start.
class MediaTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        root_ = std::filesystem::temp_directory_path() / ("pd_media_" + std::to_string(::getpid())) / name;
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        SetHostRoot(ProcessContext().files, root_.string());
        state_ = std::make_unique<ProcessState>();
        ASSERT_EQ(DirectSoundCreate(nullptr, &device_, nullptr), DS_OK);
        state_->AtEnd(StatePart::kSoundDevice, [device = device_] { device->Release(); });
        state_->AtEnd(StatePart::kSounds, [&media = state_->Context()] { DeleteLeftoverSounds(media); });
    }
    void TearDown() override
    {
        state_.reset();
        SetHostRoot(ProcessContext().files, "");
        std::filesystem::remove_all(root_);
        // The process's folder too, once its last test folder is gone.
        std::error_code ec;
        std::filesystem::remove(root_.parent_path(), ec);
    }

    // Writes bytes at a path relative to the game folder (lower case).
    void Write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::string error;
        ASSERT_TRUE(gamedata::WriteFiles(root_.string(), {{path, bytes}}, &error)) << error;
    }
    void WriteDemo(const std::vector<gamedata::File>& files)
    {
        std::string error;
        ASSERT_TRUE(gamedata::WriteFiles(root_.string(), files, &error)) << error;
    }

    std::filesystem::path root_;
    std::unique_ptr<ProcessState> state_;
    IDirectSound* device_ = nullptr;
};

} // namespace media_test
