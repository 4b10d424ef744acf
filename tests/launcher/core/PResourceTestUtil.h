#pragma once
// A scratch data folder for tests that touch the disk: engine paths resolve
// under it, and the process state (the pack registry among it) is fresh for
// the test and taken down after it.
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PPackRegistry.h"
#include "PPackWriter.h"
#include "PProcessState.h"
#include "dxerr9.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

class DataFolderTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pd-core-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        SetHostRoot(ProcessContext().files, root_);
        state_ = std::make_unique<ProcessState>();
        // The device's reports are the machine's: each test's go with its state.
        state_->AtEnd(StatePart::kDeviceStandIn, d3d_standin::ClearReportLog);
    }

    void TearDown() override
    {
        state_.reset();
        SetHostRoot(ProcessContext().files, "");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // A host path under the scratch folder, taken as written (no case change).
    std::string Host(const std::string& relative) const { return root_ + "/" + relative; }

    void WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) const
    {
        const std::filesystem::path p = Host(relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    void WriteFile(const std::string& relative, const std::string& text) const
    {
        WriteFile(relative, std::vector<uint8_t>(text.begin(), text.end()));
    }

    std::vector<uint8_t> ReadFile(const std::string& relative) const
    {
        std::ifstream in(Host(relative), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string ReadText(const std::string& relative) const
    {
        const std::vector<uint8_t> b = ReadFile(relative);
        return std::string(b.begin(), b.end());
    }

    // Builds a pack from (path, content) pairs at a relative host path and
    // registers it.
    void MakePack(const std::string& relative,
                  const std::vector<std::pair<std::string, std::string>>& entries,
                  bool doRegister = true) const
    {
        PackWriter writer;
        for (const auto& [path, text] : entries)
            ASSERT_TRUE(writer.Add(path, std::vector<uint8_t>(text.begin(), text.end())));
        std::vector<uint8_t> archive;
        ASSERT_TRUE(writer.Build(archive));
        WriteFile(relative, archive);
        if (doRegister) {
            ASSERT_EQ(PackRegistry::Register(ProcessContext().files, relative), 0);
        }
    }

    std::string root_;
    // The owner of the process state for the test; what a fixture makes it
    // hands over or leaves to the owner's resets.
    std::unique_ptr<ProcessState> state_;
};

inline std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}
