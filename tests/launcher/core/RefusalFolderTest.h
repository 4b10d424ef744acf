#pragma once
// A scratch data folder with the list of refused files emptied before and
// after each test.
#include "PFileRefusals.h"
#include "PResourceTestUtil.h"

#include <string>

class RefusalFolderTest : public DataFolderTest {
  protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        ClearFileRefusals();
    }
    void TearDown() override
    {
        ClearFileRefusals();
        DataFolderTest::TearDown();
    }
    // The refusal of the one file named so far, or "" unless exactly one was.
    static std::string Named()
    {
        return FileRefusals().size() == 1 ? DescribeRefusal(FileRefusals()[0]) : std::string();
    }
};
