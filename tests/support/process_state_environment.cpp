// A test program is one process: the engine's parts that a test reaches
// without making a process state of its own are those of one state made
// before the first test and taken down after the last. A test that makes its
// own state works in that one until it ends.
#include "PProcessState.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class ProcessStateEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { state_ = std::make_unique<ProcessState>(); }
    void TearDown() override { state_.reset(); }

  private:
    std::unique_ptr<ProcessState> state_;
};

const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ProcessStateEnvironment);

} // namespace
