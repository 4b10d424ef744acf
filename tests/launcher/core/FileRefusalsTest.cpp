/*
 * Tests the list of refused files kept in the process context. Each refusal prints one "refused
 * file" line on standard error and stores the path, the reason and the place, and DescribeRefusal
 * words a stored entry the same way as that line. A stopped ByteCursor or TextStop is turned into
 * a refusal at its fault. Paths are compared without regard to case, so a file is listed and
 * printed once until ClearFileRefusals empties the list.
 */
#include "PFileRefusals.h"
#include "PLauncherContext.h"
#include "PProcessState.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class FileRefusalsTest : public ::testing::Test {
  protected:
    // Each test gets its own ProcessState for its whole run.
    ProcessState state_;
};

// Each form of place is worded by the list itself, on standard error and in
// the description alike, with one space after each colon.
TEST_F(FileRefusalsTest, EachPlaceIsWordedTheSameOnEverySide)
{
    struct Case {
        void (*refuse)();
        const char* described;
    };
    // A line of 0 drops the place entirely, while byte 0 is still written as a place. Control
    // bytes and 0x7F in a path are written as backslash-x escapes in upper-case hex, so the line
    // on standard error stays one line.
    const Case cases[] = {
        {[] { RefuseFile(ProcessContext().files, "Data\\a.txt", "an empty file"); },
         "Data\\a.txt: an empty file"},
        {[] { RefuseFileAtLine(ProcessContext().files, "Data\\b.txt", "a bad line", 3); },
         "Data\\b.txt: a bad line (line 3)"},
        {[] { RefuseFileAtLine(ProcessContext().files, "Data\\c.txt", "nothing to read", 0); },
         "Data\\c.txt: nothing to read"},
        {[] { RefuseFileAt(ProcessContext().files, "Data\\d.bin", "a count runs past the file", 120); },
         "Data\\d.bin: a count runs past the file (byte 120)"},
        {[] { RefuseFileAt(ProcessContext().files, "Data\\e.bin", "no header", 0); },
         "Data\\e.bin: no header (byte 0)"},
        {[] { RefuseFile(ProcessContext().files, std::string("Data\\f\n\x7f.txt"), "a name"); },
         "Data\\f\\x0A\\x7F.txt: a name"},
        // A stopped cursor gives the place, and the reason when its reader gave one.
        {[] {
             const uint8_t bytes[8] = {};
             ByteCursor in(bytes, sizeof bytes);
             // The cursor stands at byte 6 when the reader refuses, so the place is byte 6 and the
             // kind and reason are joined by a colon.
             in.Skip(6);
             in.Refuse("a bad key");
             RefuseFileWhereStopped(ProcessContext().files, "Data\\g.pak", "damaged pack", in);
         },
         "Data\\g.pak: damaged pack: a bad key (byte 6)"},
        {[] {
             const uint8_t bytes[2] = {};
             ByteCursor in(bytes, sizeof bytes);
             int32_t v = 0;
             // Four bytes are asked of two, so the cursor stops truncated at byte 0 with no
             // reason, and only the kind is written.
             in.Int(v);
             RefuseFileWhereStopped(ProcessContext().files, "Data\\h.msh", "damaged mesh", in);
         },
         "Data\\h.msh: damaged mesh (byte 0)"},
        // Without a kind the reader's reason says it all.
        {[] {
             const uint8_t bytes[8] = {};
             ByteCursor in(bytes, sizeof bytes);
             in.Skip(8);
             // RefuseAt puts the fault at byte 4, behind the cursor's position of 8, and that
             // earlier byte is the one reported.
             in.RefuseAt(4, "a node the first file lacks");
             RefuseFileWhereStopped(ProcessContext().files, "Data\\i.amsh", "", in);
         },
         "Data\\i.amsh: a node the first file lacks (byte 4)"},
        // A text reader's stop: its first finding, at its line; line 0 is
        // the whole file.
        {[] {
             TextStop stop;
             stop.Note("a bad line", 3);
             // This second note is not the one reported; only the first finding is.
             stop.Note("a later line", 5);
             RefuseFileWhereStopped(ProcessContext().files, "Data\\j.txt", stop);
         },
         "Data\\j.txt: a bad line (line 3)"},
        {[] {
             TextStop stop;
             stop.Note("no section", 0);
             RefuseFileWhereStopped(ProcessContext().files, "Data\\k.txt", stop);
         },
         "Data\\k.txt: no section"},
    };
    // Each case refuses a different path, so each adds exactly one entry, and the newest entry is
    // the one it made.
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        c.refuse();
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(FileRefusals(ProcessContext().files).empty());
        EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files).back()), c.described);
        EXPECT_EQ(said, std::string("refused file ") + c.described + "\n");
    }
    EXPECT_EQ(FileRefusals(ProcessContext().files).size(), std::size(cases));
    // A text its reader found whole names nothing.
    RefuseFileWhereStopped(ProcessContext().files, "Data\\l.txt", TextStop());
    EXPECT_EQ(FileRefusals(ProcessContext().files).size(), std::size(cases));
}

// A file is named once, whatever the spelling of its path and however often
// it is refused; after the list is emptied it is named again.
TEST_F(FileRefusalsTest, AFileIsNamedOnceUnderAnySpellingUntilTheListIsEmptied)
{
    ::testing::internal::CaptureStderr();
    // These three paths differ only in case. Only the first refusal is listed, with its reason and
    // line, and only it is printed; the other two add nothing and print nothing.
    RefuseFileAtLine(ProcessContext().files, "Data\\Levels\\Mission1", "a bad value", 2);
    RefuseFile(ProcessContext().files, "DATA\\levels\\mission1", "another reason");
    RefuseFileAt(ProcessContext().files, "data\\LEVELS\\MISSION1", "a third", 4);
    RefuseFile(ProcessContext().files, "Data\\Levels\\mission2", "a bad value");
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 2u);
    EXPECT_EQ(FileRefusals(ProcessContext().files)[0].path, "Data\\Levels\\Mission1");
    EXPECT_EQ(FileRefusals(ProcessContext().files)[0].reason, "a bad value");
    EXPECT_EQ(FileRefusals(ProcessContext().files)[0].where, "line 2");
    EXPECT_EQ(said, "refused file Data\\Levels\\Mission1: a bad value (line 2)\n"
                    "refused file Data\\Levels\\mission2: a bad value\n");
    // The lookup ignores case as well.
    EXPECT_TRUE(IsFileRefused(ProcessContext().files, "DATA\\LEVELS\\MISSION2"));
    EXPECT_FALSE(IsFileRefused(ProcessContext().files, "Data\\Levels\\mission3"));

    ClearFileRefusals(ProcessContext().files);
    EXPECT_TRUE(FileRefusals(ProcessContext().files).empty());
    EXPECT_FALSE(IsFileRefused(ProcessContext().files, "Data\\Levels\\mission2"));
    ::testing::internal::CaptureStderr();
    // Once the list is emptied, the same file is printed and stored again, this time under the new
    // spelling and reason.
    RefuseFile(ProcessContext().files, "data\\levels\\MISSION1", "refused again");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "refused file data\\levels\\MISSION1: refused again\n");
    ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
    EXPECT_EQ(FileRefusals(ProcessContext().files)[0].reason, "refused again");
}

} // namespace
