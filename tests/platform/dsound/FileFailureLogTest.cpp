// A file open made to fail on request says so in the call log, once.
#include "dsound_api.h"
#include "dsound_standin.h"

#include <gtest/gtest.h>

TEST(FileFailureLog, AnOpenFailedOnRequestIsLogged)
{
    dsound_standin::ClearLog();
    dsound_standin::FailNext("mmioOpen");
    EXPECT_EQ(mmioOpen("anything.wav", nullptr, MMIO_READ), nullptr);
    EXPECT_EQ(dsound_standin::CountLog("mmioOpen=fail"), 1u);
    // The failure was for one call only: the next is not logged as one.
    EXPECT_EQ(mmioOpen(nullptr, nullptr, MMIO_READ), nullptr);
    EXPECT_EQ(dsound_standin::CountLog("mmioOpen=fail"), 1u);
}
