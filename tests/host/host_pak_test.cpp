// engine_host pak: archives built, checked, listed and extracted through the
// library, end to end.
#include "built_path.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using HostRun = testsupport::ProgramRun;

// Fixture giving each test its own scratch folder: engine_host runs there, and the tests write
// inputs and read results back by paths relative to it.
class HostPakTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable
        // buffer; tmpl.data() supplies one, and after the call tmpl holds the name of the folder
        // actually made.
        std::string tmpl = (fs::temp_directory_path() / "engine-host-XXXXXX").string();
        // mkdtemp returns null on failure, and the assertion ends SetUp so no test runs with an
        // empty dir.
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir = tmpl;
    }
    // remove_all takes the scratch folder with every archive, extraction and output file made
    // inside it.
    void TearDown() override { fs::remove_all(dir); }

    // Runs engine_host with `args` in the scratch folder; `password` goes in
    // through the environment.
    HostRun host(const std::vector<std::string>& args, const std::string& password = "")
    {
        // The engine library is found beside the test binary and handed to engine_host through
        // PD_ENGINE_LIBRARY on every run.
        std::vector<std::string> env = {"PD_ENGINE_LIBRARY=" +
                                        testsupport::BesideThisProgram(ENGINE_LIBRARY_PATH)};
        // An empty password leaves PD_PAK_PASSWORD out altogether, which is how tests reach the
        // no-password path; this helper cannot pass an empty password as such.
        if (!password.empty())
            env.push_back("PD_PAK_PASSWORD=" + password);
        // The working folder is dir, so relative archive and folder names resolve inside it; the
        // last argument is also a path there, so it is removed in TearDown.
        return testsupport::RunProgram(testsupport::BesideThisProgram(ENGINE_HOST_PATH), args, env, dir,
                                       dir / ".host-output");
    }

    // Writes the bytes exactly, embedded zeros included, after making any parent folders, so
    // nested paths such as data/sub/deeper.dat work.
    void put(const std::string& rel, const std::string& bytes)
    {
        fs::create_directories((dir / rel).parent_path());
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the next host call reads it.
        std::ofstream(dir / rel, std::ios::binary) << bytes;
    }
    // Reads the whole file as bytes; a missing file gives an empty string, since the failed stream
    // yields an empty iterator range.
    std::string get(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Absolute path of the scratch folder, set in SetUp and used by every helper.
    fs::path dir;
};

} // namespace

TEST_F(HostPakTest, BuildCheckListExtractRoundTrip)
{
    // A fixed seed makes the 200000 random bytes the same on every run, so a failure repeats.
    std::mt19937 rng(7);
    std::string binary(200000, '\0');
    for (char& c : binary)
        c = static_cast<char>(rng());
    // A random binary, an empty file, short text, and a file in a subfolder that only --recursive
    // reaches.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"data/binary.bin", binary},
        {"data/empty", ""},
        {"data/text.txt", "some text\n"},
        {"data/sub/deeper.dat", std::string(70000, 'x')},
    };
    for (const auto& [path, bytes] : files)
        put(path, bytes);
    const std::string password = "host pass phrase";

    // The folder data is named, and --recursive also pulls in data/sub.
    HostRun built = host({"pak", "build", "game.pak", "data", "--recursive"}, password);
    ASSERT_EQ(built.exitCode, 0) << built.output;
    EXPECT_EQ(host({"pak", "check", "game.pak"}, password).exitCode, 0);

    HostRun listed = host({"pak", "list", "game.pak"}, password);
    EXPECT_EQ(listed.exitCode, 0);
    // Each line is the size, a tab and the base name; deeper.dat from the subfolder is listed
    // before text.txt, so the order is not alphabetical by base name.
    EXPECT_EQ(listed.output, "200000\tbinary.bin\n0\tempty\n70000\tdeeper.dat\n10\ttext.txt\n");

    HostRun extracted = host({"pak", "extract", "game.pak", "out"}, password);
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    // Extraction writes entries under their base names, so each input is looked up by filename()
    // alone under out.
    for (const auto& [path, bytes] : files)
        EXPECT_EQ(get(dir / "out" / fs::path(path).filename()), bytes) << path;
    // The contents on disk are enciphered; the password shows up nowhere.
    EXPECT_EQ(get(dir / "game.pak").find("some text"), std::string::npos);
    // None of the build, list or extract output echoes the password.
    for (const auto& r : {built, listed, extracted})
        EXPECT_EQ(r.output.find(password), std::string::npos);

    // Single entries, by index (truncated: 2.9 is entry 2), name and range.
    EXPECT_EQ(host({"pak", "extract", "game.pak", "one", "--index", "2.9"}, password).exitCode, 0);
    // In the listing, entry 0 is binary.bin, 1 is empty and 2 is deeper.dat, so --index 2.9
    // truncated to 2 gives deeper.dat, which is files[3] in the input order.
    EXPECT_EQ(get(dir / "one/deeper.dat"), files[3].second);
    EXPECT_EQ(host({"pak", "extract", "game.pak", "named", "--name", "text.txt"}, password).exitCode, 0);
    EXPECT_EQ(get(dir / "named/text.txt"), "some text\n");
    // Ranges are inclusive, so 0 1 takes binary.bin and empty; only binary.bin is checked here.
    EXPECT_EQ(host({"pak", "extract", "game.pak", "range", "--range", "0", "1"}, password).exitCode, 0);
    EXPECT_EQ(get(dir / "range/binary.bin"), binary);

    // The wrong password extracts other bytes.
    ASSERT_EQ(host({"pak", "extract", "game.pak", "wrong", "--name", "text.txt"}, "other").exitCode, 0);
    // The wrong password still exits 0, since the archive holds nothing to detect it; only the
    // extracted bytes differ.
    EXPECT_NE(get(dir / "wrong/text.txt"), "some text\n");
}

// Each failure is named, with the value at fault and what was wanted.
TEST_F(HostPakTest, FailuresAreNamedAndReportedByExitCode)
{
    // A one-byte file that gives x.pak exactly one entry; the "1 entry" messages below depend on
    // that count.
    put("a", "a");
    // A four-byte file that every command must treat as damaged.
    put("bad.pak", std::string("\x00\x05\x00\x00", 4));
    // A folder bearing an archive's name, to draw the "not a file" failure.
    fs::create_directories(dir / "folder.pak");
    ASSERT_EQ(host({"pak", "build", "x.pak", "a"}).exitCode, 0);
    // Each case gives the arguments after "pak", the exit code (1 for failures of files or
    // archives, 2 for misused command lines), and text the output must contain.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string said;
    } cases[] = {
        {{"check", "bad.pak"}, 1, "pak: bad.pak is damaged: its entry table does not match its bytes"},
        {{"list", "missing.pak"}, 1, "pak: missing.pak: no such file\n"},
        {{"list", "folder.pak"}, 1, "pak: folder.pak is not a file\n"},
        {{"extract", "bad.pak", "out"}, 1, "pak: bad.pak is damaged"},
        {{"build", "y.pak", "a", "no-such-file"},
         1,
         "pak: no-such-file: no such file or folder; y.pak was not written"},
        {{"extract", "x.pak", "out", "--index", "1"},
         1,
         "entry 1 was not extracted: the archive has 1 entry"},
        {{"extract", "x.pak", "out", "--range", "1", "1"}, 1, "pak: the range lies outside the 1 entry\n"},
        {{"extract", "x.pak", "out", "--name", "A"}, 1, "pak: no entry named A was extracted"},
        {{"frobnicate"}, 2, "pak: unknown subcommand frobnicate: pak takes build, check, list or extract"},
        {{}, 2, "pak: pak takes build, check, list or extract"},
        {{"build", "y.pak"}, 2, "pak: pak build takes an archive and at least one file or folder"},
        {{"check"}, 2, "pak: pak check takes one archive"},
        {{"list", "x.pak", "y.pak"}, 2, "pak: pak list takes one archive"},
        {{"extract", "x.pak"}, 2, "pak: pak extract takes an archive and a folder"},
        {{"extract", "x.pak", "out", "--index", "two"},
         2,
         "pak: --index two: not a number (an entry from 0)"},
        {{"extract", "x.pak", "out", "--range", "0", "z"},
         2,
         "pak: --range z: not a number (an entry from 0)"},
        {{"extract", "x.pak", "out", "--range", "0"}, 2, "pak: --range lacks its two values"},
        {{"extract", "x.pak", "out", "--index", "0", "--name", "a"},
         2,
         "takes one of --index, --name and --range"},
        {{"extract", "x.pak", "out", "--all"}, 2, "pak: unknown option --all of pak extract"},
        {{"extract", "x.pak", "out", "--password-file", "none"}, 2, "pak: cannot read the password file"},
    };
    for (const auto& c : cases) {
        // With the empty case the command line is "pak" alone.
        std::vector<std::string> args = {"pak"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // No case passes a password, so all of them run the no-password path.
        const HostRun r = host(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.said << "\n" << r.output;
        // The text is matched as a substring, so a case may give only part of a message, with or
        // without its newline.
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    }
    // Neither the build that named a missing file nor the build given no inputs may leave y.pak
    // behind.
    EXPECT_FALSE(fs::exists(dir / "y.pak"));
    // A top-level command other than pak is also a usage error.
    EXPECT_EQ(host({"nonsense"}).exitCode, 2);
}

// An archive of no entries is its 2-byte count alone: any byte more is one
// that no entry accounts for, and the archive is damaged for every command.
TEST_F(HostPakTest, BytesNoEntryAccountsForAreDamage)
{
    // Two zero bytes: the count alone, saying there are no entries.
    put("empty.pak", std::string(2, '\0'));
    const HostRun empty = host({"pak", "check", "empty.pak"});
    EXPECT_EQ(empty.exitCode, 0) << empty.output;
    EXPECT_NE(empty.output.find("entry table and names ok, 0 entries"), std::string::npos) << empty.output;
    // Extracting all of it extracts nothing and succeeds; an entry or a
    // range asked of it is not there.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* said;
    } extracts[] = {
        {{}, 0, ""},
        {{"--index", "0"}, 1, "pak: entry 0 was not extracted: the archive has 0 entries\n"},
        {{"--range", "0", "0"}, 1, "pak: the range lies outside the 0 entries\n"},
    };
    // Unlike the failure table above, output here is compared in full, not as a substring.
    for (const auto& c : extracts) {
        std::vector<std::string> args = {"pak", "extract", "empty.pak", "none"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const HostRun r = host(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_EQ(r.output, c.said);
    }
    // Three bytes is one byte past the count and 1000 is a long run of extra bytes; check, list
    // and extract must each report the same damage with exit 1.
    for (std::size_t size : {3, 1000}) {
        put("zeros.pak", std::string(size, '\0'));
        for (const std::vector<std::string>& args : {std::vector<std::string>{"pak", "check", "zeros.pak"},
                                                     {"pak", "list", "zeros.pak"},
                                                     {"pak", "extract", "zeros.pak", "out"}}) {
            const HostRun r = host(args);
            EXPECT_EQ(r.exitCode, 1) << size << " " << args[1] << "\n" << r.output;
            EXPECT_EQ(r.output, "pak: zeros.pak is damaged: its entry table does not match its bytes\n");
        }
    }
    // No extract of the damaged archives made the out folder.
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// Entry names come from the archive: listed and extracted, they reach the
// terminal escaped, one line each.
TEST_F(HostPakTest, EntryNamesAreEscaped)
{
    // A name made of control bytes, which must not reach the terminal raw.
    const std::string title = "\x1b]0;pwn\x07";
    const std::string twoLines = "a\nb";
    // Two entries, stored plain: the title (1 byte) and "a\nb" (2 bytes).
    const std::string archive = std::string("\x00\x02\x00\x00\x00\x0b", 6) + std::string("\x00\x08", 2) +
                                title + "x" + std::string("\x00\x03", 2) + twoLines + "yz";
    put("names.pak", archive);
    // check accepts the hand-built archive, so what follows tests names, not damage.
    ASSERT_EQ(host({"pak", "check", "names.pak"}).exitCode, 0);
    const HostRun listed = host({"pak", "list", "names.pak"});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    // Each control byte is printed as \x and two lowercase hex digits; the newline in "a\nb"
    // becomes \x0a, keeping each entry on one line.
    EXPECT_EQ(listed.output, "1\t\\x1b]0;pwn\\x07\n2\ta\\x0ab\n");
    const HostRun extracted = host({"pak", "extract", "names.pak", "out"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    // Everything printed before the no-password note is exactly the escaped names, one line each.
    EXPECT_EQ(extracted.output.substr(0, extracted.output.find("pak: no password")),
              "\\x1b]0;pwn\\x07\na\\x0ab\n");
    // On disk the names are kept as stored; only the printed form is escaped.
    EXPECT_EQ(get(dir / "out" / title), "x");
    EXPECT_EQ(get(dir / "out" / twoLines), "yz");
    const HostRun named = host({"pak", "extract", "names.pak", "one", "--name", twoLines});
    EXPECT_EQ(named.exitCode, 0) << named.output;
    // The first newline comes right after the six characters of "a\x0ab", so the name did not
    // split the line.
    EXPECT_EQ(named.output.find('\n'), named.output.find("a\\x0ab") + 6) << named.output;
}

// Without a password the entries are written as they are stored, and the
// extraction says so; with one it does not.
TEST_F(HostPakTest, ExtractionWithoutAPasswordSaysSo)
{
    put("a", "plain text");
    // Built with a password so that extraction with and without it can be told apart by the bytes
    // written.
    ASSERT_EQ(host({"pak", "build", "a.pak", "a"}, "secret").exitCode, 0);
    const std::string note =
        "pak: no password was given (--password-file or PD_PAK_PASSWORD): the entries were written without "
        "deciphering\n";
    const struct {
        std::vector<std::string> choice;
        std::string password;
        bool said;
    } cases[] = {
        {{}, "", true},        {{"--index", "0"}, "", true},       {{"--name", "a"}, "", true},
        {{}, "secret", false}, {{"--name", "a"}, "secret", false},
    };
    // Every case extracts into the same out folder, so each run overwrites out/a.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"pak", "extract", "a.pak", "out"};
        args.insert(args.end(), c.choice.begin(), c.choice.end());
        const HostRun r = host(args, c.password);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find(note) != std::string::npos, c.said) << r.output;
        // With the password, out/a holds the plain text; without it, the stored enciphered bytes
        // are written instead.
        EXPECT_EQ(get(dir / "out/a") == "plain text", !c.password.empty());
    }
    // Nothing written, nothing said.
    const HostRun none = host({"pak", "extract", "a.pak", "out", "--index", "1"});
    // --index 1 is past the single entry, so nothing is written and the note is absent.
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.output.find("without deciphering"), std::string::npos) << none.output;
}

TEST_F(HostPakTest, PasswordFromAFile)
{
    put("a", "plain text");
    put("pw", "from file\n");
    // The build's password comes from the file; the extraction below, given "from file" through
    // the environment, gets the plain text back, so the file's trailing newline is not part of the
    // password.
    ASSERT_EQ(host({"pak", "build", "p.pak", "a", "--password-file", "pw"}).exitCode, 0);
    ASSERT_EQ(host({"pak", "extract", "p.pak", "out"}, "from file").exitCode, 0);
    EXPECT_EQ(get(dir / "out/a"), "plain text");
}

TEST_F(HostPakTest, ExtractionReportsWhatTheLibraryDidForEachEntry)
{
    // Entries "../x" (refused: it would leave the folder) and "ok", stored
    // plain; a file of the refused entry's size sits where its name points.
    const std::string hostile = std::string("\x00\x02\x00\x00\x00\x09", 6) +
                                std::string("\x00\x04../xabc", 9) + std::string("\x00\x02okhi", 6);
    put("hostile.pak", hostile);
    // The place where "../x" would land from out; "old" surviving shows the refused entry wrote
    // nothing.
    put("x", "old");
    HostRun all = host({"pak", "extract", "hostile.pak", "out"});
    // One refused entry makes the whole run exit 1, yet the other entry is still written.
    EXPECT_EQ(all.exitCode, 1) << all.output;
    EXPECT_NE(all.output.find("entry 0 was not extracted"), std::string::npos) << all.output;
    EXPECT_NE(all.output.find("ok\n"), std::string::npos) << all.output;
    EXPECT_EQ(get(dir / "x"), "old");
    EXPECT_EQ(get(dir / "out/ok"), "hi");
    // A range holding only the refused entry fails, while one holding only "ok" succeeds.
    EXPECT_EQ(host({"pak", "extract", "hostile.pak", "out", "--range", "0", "0"}).exitCode, 1);
    EXPECT_EQ(host({"pak", "extract", "hostile.pak", "out", "--range", "1", "1"}).exitCode, 0);

    // Repeated names, as in the track archives: every entry is extracted, the
    // folder keeps the last one of each name.
    put("one/same", "first");
    put("two/same", "second one");
    put("two/other", "x");
    // Two entries share the base name same, since folders are dropped from entry names.
    ASSERT_EQ(host({"pak", "build", "twice.pak", "one/same", "two/same", "two/other"}).exitCode, 0);
    HostRun twice = host({"pak", "extract", "twice.pak", "twice"});
    EXPECT_EQ(twice.exitCode, 0) << twice.output;
    // Entry 0's line notes it was replaced by entry 1, and the folder keeps the later bytes,
    // "second one".
    EXPECT_EQ(twice.output.substr(0, twice.output.find("pak: no password")),
              "same (replaced by entry 1 of the same name)\nsame\nother\n");
    EXPECT_EQ(get(dir / "twice/same"), "second one");
}

// The entries asked for are checked against the count at its boundary, before
// anything is written: the last entry is the last one taken.
TEST_F(HostPakTest, EntriesAskedForAreCheckedBeforeAnythingIsWritten)
{
    // Three files of one, two and three bytes give entries 0, 1 and 2.
    put("a", "1");
    put("b", "22");
    put("c", "333");
    ASSERT_EQ(host({"pak", "build", "three.pak", "a", "b", "c"}).exitCode, 0);
    const struct {
        std::vector<std::string> choice;
        int exitCode;
        std::vector<std::string> written;
    } cases[] = {
        {{"--range", "0", "2"}, 0, {"a", "b", "c"}},
        {{"--range", "0", "3"}, 1, {}},
        {{"--range", "-1", "2"}, 1, {}},
        {{"--range", "2", "2"}, 0, {"c"}},
        {{"--range", "2", "1"}, 1, {}},
        {{"--index", "2"}, 0, {"c"}},
        {{"--index", "3"}, 1, {}},
    };
    // Each case gets its own folder, out0, out1 and so on, so files left by one case cannot
    // satisfy another.
    int run = 0;
    for (const auto& c : cases) {
        const std::string out = "out" + std::to_string(run++);
        std::vector<std::string> args = {"pak", "extract", "three.pak", out};
        args.insert(args.end(), c.choice.begin(), c.choice.end());
        const HostRun r = host(args);
        SCOPED_TRACE(r.output);
        EXPECT_EQ(r.exitCode, c.exitCode);
        std::vector<std::string> written;
        // A folder that was never made counts as nothing written.
        if (fs::exists(dir / out)) {
            for (const auto& f : fs::directory_iterator(dir / out))
                written.push_back(f.path().filename().string());
        }
        // directory_iterator order is unspecified, so names are sorted before comparing.
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.written);
        if (c.exitCode != 0) {
            // A failing extraction must not even create its folder.
            EXPECT_FALSE(fs::exists(dir / out)) << "the folder was made for nothing";
        }
    }
}

// The archive stores nothing that tells a wrong password: the check says what
// it checked and that the password is not among it.
TEST_F(HostPakTest, CheckSaysThePasswordIsNotChecked)
{
    put("a", "plain text");
    ASSERT_EQ(host({"pak", "build", "a.pak", "a"}, "right").exitCode, 0);
    // Right and wrong passwords give identical output, since the check cannot tell them apart.
    for (const char* password : {"right", "wrong"}) {
        const HostRun r = host({"pak", "check", "a.pak"}, password);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output, "a.pak: entry table and names ok, 1 entry; the password is not checked "
                            "(the archive stores nothing to check it against)\n");
    }
    // One entry, two entries.
    put("b", "more");
    // Builds of one and two files show the singular "entry" and the plural "entries" in the
    // summary line.
    const HostRun one = host({"pak", "build", "one.pak", "a"}, "right");
    EXPECT_NE(one.output.find("built one.pak: 1 entry\n"), std::string::npos) << one.output;
    const HostRun two = host({"pak", "build", "two.pak", "a", "b"}, "right");
    EXPECT_NE(two.output.find("built two.pak: 2 entries\n"), std::string::npos) << two.output;
}
