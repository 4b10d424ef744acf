#include "crt_read.h"
#include "non_files.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testsupport::NonFileCases;

// The descriptors this process holds open.
size_t OpenDescriptors()
{
    std::error_code ec;
    const auto entries = std::filesystem::directory_iterator("/proc/self/fd", ec);
    return static_cast<size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

class ReadDoor : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }
    void Write(const std::string& name, const std::string& bytes) const { folder_.Write(name, bytes); }

    testsupport::ScratchFolder folder_{"pd-crt-read"};
};

// Every kind that is not a readable regular file is refused by what it is,
// at once (the pipe has no writer: a blocking open would never return), by
// the open and by the whole-file read alike; nothing is read and the bytes
// given keep what they held.
TEST_F(ReadDoor, EveryNonFileIsRefusedByWhatItIsWithoutWaiting)
{
    testsupport::OpenFoldersToOthers(folder_.Path(), folder_.Path());
    for (const auto& c : NonFileCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(std::string("x-") + c.name);
        testsupport::MakeNonFile(c.kind, path);
        const std::string got = testsupport::AsUnprivileged([&] {
            int fd = 7;
            std::string why;
            const FileOpen opened = OpenFileForReading(path, fd, why);
            std::vector<uint8_t> bytes = {1, 2, 3};
            std::string whyRead;
            const FileOpen read = ReadWholeFile(path, 1 << 20, bytes, whyRead);
            return std::to_string(static_cast<int>(opened)) + " " + std::to_string(fd) + " " + why + "|" +
                   std::to_string(static_cast<int>(read)) + " " + std::to_string(bytes.size()) + " " +
                   whyRead + "|" + WhyNotReadable(path);
        });
        const std::string refused = std::to_string(static_cast<int>(FileOpen::kRefused));
        EXPECT_EQ(got, refused + " -1 " + c.why + "|" + refused + " 3 " + c.why + "|" + c.why);
    }
}

TEST_F(ReadDoor, MissingIsNotARefusal)
{
    std::filesystem::create_symlink("nowhere", Path("dangling"));
    Write("file", "x");
    for (const std::string name : {"nothing", "dangling", "file/below", "folder/nothing"}) {
        SCOPED_TRACE(name);
        int fd = 7;
        std::string why = "old";
        EXPECT_EQ(OpenFileForReading(Path(name), fd, why), FileOpen::kMissing);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(why, "");
        std::vector<uint8_t> bytes = {9};
        EXPECT_EQ(ReadWholeFile(Path(name), 10, bytes, why), FileOpen::kMissing);
        EXPECT_EQ(bytes, std::vector<uint8_t>{9});
        EXPECT_EQ(WhyNotReadable(Path(name)), "");
    }
}

// A regular file (and a link to one) opens for blocking reads and reads
// whole, across the read chunks; the size cap holds at its boundary.
TEST_F(ReadDoor, RegularFilesReadWholeUpToTheCap)
{
    std::string big(200 * 1024 + 7, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 + i / 251);
    Write("big.bin", big);
    std::filesystem::create_symlink("big.bin", Path("link.bin"));
    Write("empty", "");
    const size_t descriptors = OpenDescriptors();

    for (const std::string name : {"big.bin", "link.bin"}) {
        int fd = -1;
        std::string why;
        ASSERT_EQ(OpenFileForReading(Path(name), fd, why), FileOpen::kOpened) << why;
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        ::close(fd);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(ReadWholeFile(Path(name), big.size(), bytes, why), FileOpen::kOpened) << name;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big) << name;
        EXPECT_EQ(WhyNotReadable(Path(name)), "");
    }

    std::vector<uint8_t> bytes = {1};
    std::string why;
    EXPECT_EQ(ReadWholeFile(Path("empty"), 0, bytes, why), FileOpen::kOpened);
    EXPECT_TRUE(bytes.empty());

    bytes = {5};
    EXPECT_EQ(ReadWholeFile(Path("big.bin"), big.size() - 1, bytes, why), FileOpen::kRefused);
    EXPECT_EQ(why, "more than " + std::to_string(big.size() - 1) + " bytes, longer than a file of its kind");
    EXPECT_EQ(bytes, std::vector<uint8_t>{5});
    // What was opened to be read or looked at is closed.
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// A file that grows past the cap after the open is refused by the bytes it
// gives, not by the size it had: /proc files say they hold nothing.
TEST_F(ReadDoor, TheCapCountsTheBytesReadNotTheSizeClaimed)
{
    const size_t descriptors = OpenDescriptors();
    const std::string self = "/proc/self/status";
    struct stat st {};
    ASSERT_EQ(::stat(self.c_str(), &st), 0);
    ASSERT_EQ(st.st_size, 0);
    std::vector<uint8_t> bytes;
    std::string why;
    ASSERT_EQ(ReadWholeFile(self, 1 << 20, bytes, why), FileOpen::kOpened) << why;
    ASSERT_GT(bytes.size(), 16u);
    const size_t held = bytes.size();
    EXPECT_EQ(ReadWholeFile(self, 16, bytes, why), FileOpen::kRefused);
    EXPECT_EQ(why, "more than 16 bytes, longer than a file of its kind");
    EXPECT_EQ(bytes.size(), held);

    // At the cap on both sides, by bytes read alone (this one does not change
    // while the process runs).
    const std::string line = "/proc/self/cmdline";
    ASSERT_EQ(ReadWholeFile(line, 1 << 20, bytes, why), FileOpen::kOpened) << why;
    const std::vector<uint8_t> whole = bytes;
    ASSERT_FALSE(whole.empty());
    bytes.clear();
    EXPECT_EQ(ReadWholeFile(line, whole.size(), bytes, why), FileOpen::kOpened) << why;
    EXPECT_EQ(bytes, whole);
    EXPECT_EQ(ReadWholeFile(line, whole.size() - 1, bytes, why), FileOpen::kRefused);
    EXPECT_EQ(bytes, whole);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// A file that opens but fails to read, and a path the system refuses for a
// reason of its own, are named with the system's words.
TEST_F(ReadDoor, FailuresOfTheSystemAreNamed)
{
    // The process's own memory reads from address 0, which is not mapped.
    std::vector<uint8_t> bytes = {4};
    std::string why;
    EXPECT_EQ(ReadWholeFile("/proc/self/mem", 1 << 20, bytes, why), FileOpen::kRefused);
    EXPECT_EQ(why, "cannot be read: Input/output error");
    EXPECT_EQ(bytes, std::vector<uint8_t>{4});

    const std::string tooLong = Path(std::string(300, 'n'));
    int fd = 7;
    EXPECT_EQ(OpenFileForReading(tooLong, fd, why), FileOpen::kRefused);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(why, "cannot be opened: File name too long");
    EXPECT_EQ(ReadWholeFile(tooLong, 10, bytes, why), FileOpen::kRefused);
    EXPECT_EQ(WhyNotReadable(tooLong), "cannot be opened: File name too long");
}

} // namespace
