#pragma once
// A scratch data folder for tests of the files a reader refuses (the list of
// refused files is fresh with the rest of the process state).
#include "PFileRefusals.h"
#include "PLauncherContext.h"
#include "PResourceTestUtil.h"

#include <string>

class RefusalFolderTest : public DataFolderTest {
  protected:
    // The refusal of the one file named so far, or "" unless exactly one was.
    static std::string Named()
    {
        return FileRefusals(ProcessContext().files).size() == 1
                   ? DescribeRefusal(FileRefusals(ProcessContext().files)[0])
                   : std::string();
    }
};
