// An entry longer than the 64 KiB copy buffer, against an archive enciphered
// byte by byte in the test: the password position runs on across the chunks
// of one entry and starts again at the next entry, whichever way the entry is
// written or read.
#include "pak_api.h"
#include "pak_fixtures.h"
#include "test_support.h"

using namespace engine;
using namespace enginetest;

namespace {

// A password whose length does not divide 65536, so that a key stream that
// started again with every chunk would give other bytes.
const std::string kPassword = "Qz7#e";

std::string longContents()
{
    std::string s(2 * 65536 + 7, '\0');
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    return s;
}

std::string enciphered(const std::string& plain)
{
    std::string out = plain;
    for (std::size_t j = 0; j < out.size(); ++j)
        out[j] = static_cast<char>(out[j] ^ kPassword[j % kPassword.size()]);
    return out;
}

} // namespace

TEST(PakLongEntry, KeyStreamRunsAcrossChunksAndRestartsPerEntry)
{
    TempDir dir;
    Engine e{EngineOptions{dir.path()}};
    const std::string longOne = longContents();
    const std::string after = "after the long one";
    writeFile(dir.path() / "src/long.bin", bytesOf(longOne));
    writeFile(dir.path() / "src/after.txt", bytesOf(after));
    const auto expected = archiveOf({{"long.bin", enciphered(longOne)}, {"after.txt", enciphered(after)}});

    api::xorCryptPassword(e, kPassword);
    api::xorEncryptAdd(e, "src/long.bin");
    api::xorEncryptAdd(e, "src/after.txt");
    api::xorEncryptStart(e, "built.pak");
    EXPECT_TRUE(readFile(dir.path() / "built.pak") == expected) << "the archive built differs";

    writeFile(dir.path() / "known.pak", expected);
    fs::create_directory(dir.path() / "out");
    ASSERT_EQ(api::xorDecryptFile(e, "known.pak", 0, "out"), "long.bin");
    EXPECT_TRUE(readFile(dir.path() / "out/long.bin") == bytesOf(longOne)) << "extracted";
    ASSERT_EQ(api::xorDecryptFile(e, "known.pak", 1, "out"), "after.txt");
    EXPECT_EQ(readFile(dir.path() / "out/after.txt"), bytesOf(after));

    const auto loaded = loadPakEntry(e, "known.pak", 0);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(*loaded == bytesOf(longOne)) << "loaded into memory";
}
