#pragma once
// A game folder with a start list whose one script loops for ever, and a
// file the runner writes its output to: the runner runs in the test's own
// process, frame by frame.
#include "PHostPath.h"
#include "PLauncherContext.h"

#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

class RunnerInProcessFixture : public ::testing::Test {
  protected:
    explicit RunnerInProcessFixture(const char* folder) : folder_(folder) {}
    void SetUp() override
    {
        folder_.Write("data/start.txt", "[scripts]\nloop,,data\\scripts\\loop.lua\n");
        folder_.Write("data/scripts/loop.lua", "while true do coroutine.yield() end\n");
        SetHostRoot(ProcessContext().files, root_.string());
        out_ = std::tmpfile();
        ASSERT_NE(out_, nullptr);
    }
    void TearDown() override
    {
        if (out_)
            std::fclose(out_);
        SetHostRoot(ProcessContext().files, "");
    }
    // The runner's output so far.
    std::string Output() const
    {
        std::fflush(out_);
        std::rewind(out_);
        std::string text;
        char block[4096];
        for (size_t n; (n = std::fread(block, 1, sizeof block, out_)) > 0;)
            text.append(block, n);
        return text;
    }

    testsupport::ScratchFolder folder_;
    const std::filesystem::path root_ = folder_.Path();
    std::FILE* out_ = nullptr;
};
