// engine_host pak: builds, checks, lists and extracts archives through the
// library's archive exports.
#include "commands.h"
#include "terminal_text.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Help text handed to the registration at the end; each block matches a subcommand that runPak
// dispatches to.
const char* const kUsage =
    "  pak build <archive> <file or folder>... [--recursive]\n"
    "      Builds an enciphered archive of the files, and of the files in the folders.\n"
    "      --recursive           Takes the folders' subfolders too.\n"
    "  pak check <archive>\n"
    "      Checks the archive's entry table and names, and counts its entries. The\n"
    "      password is not checked: the archive stores nothing to check it against.\n"
    "  pak list <archive>\n"
    "      Lists the archive's entries.\n"
    "  pak extract <archive> <folder> [--index K | --name NAME | --range FIRST LAST]\n"
    "      Writes the archive's entries into the folder (all of them by default),\n"
    "      deciphered with the password given; a wrong one gives other bytes.\n"
    "      --index K             Only entry K (from 0).\n"
    "      --name NAME           Only the entry called NAME.\n"
    "      --range FIRST LAST    Only entries FIRST to LAST.\n"
    "      --password-file FILE  The password of every pak command, else PD_PAK_PASSWORD.";

// Prints the reason on stderr and gives kExitUsage, so callers can write `return usageError(...)`;
// extract's number lambda calls it only for the message and returns its own result.
int usageError(const std::string& why)
{
    std::fprintf(stderr, "pak: %s (engine_host pak --help lists them)\n", why.c_str());
    return kExitUsage;
}

// Whether the archive's entries are written as they are stored.
bool noPassword = false;

// Removes only the first argument equal to flag, wherever it stands, and tells whether it was
// there. E.g. {"a.pak","--recursive","dir"} becomes {"a.pak","dir"} and gives true; a second copy
// would stay.
bool takeFlag(CommandArgs& args, const char* flag)
{
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (*it == flag) {
            args.erase(it);
            return true;
        }
    }
    return false;
}

std::optional<double> parseNumber(const std::string& s)
{
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The empty test is needed because strtod on "" leaves end on the terminator and would pass;
    // "3x" fails on end, and "inf" or "nan" fail on isfinite.
    if (s.empty() || *end != '\0' || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Identity of a file, to tell whether the library replaced it.
std::optional<std::pair<ino_t, timespec>> identity(const std::string& path)
{
    struct stat st {};
    // A path that cannot be stat'ed gives nothing, which build reads as "no archive before".
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::make_pair(st.st_ino, st.st_mtim);
}

// What keeps `path` from being read as a file: missing, not a file, or
// `otherwise`.
std::string whatIsWrong(const std::string& path, const char* otherwise)
{
    std::error_code ec;
    // The error_code form makes a missing path come back as not_found instead of throwing.
    const auto type = fs::status(path, ec).type();
    if (type == fs::file_type::not_found)
        return path + ": no such file";
    if (type != fs::file_type::regular)
        return path + " is not a file";
    return path + " " + otherwise;
}

bool checked(EngineApi& engine, const std::string& archive)
{
    // The library answers 1 when the archive's table holds; any other answer is explained, naming
    // a missing path or a non-file before calling the archive damaged.
    if (engine.number("xorCryptCheck", archive.c_str()) == 1)
        return true;
    std::fprintf(stderr, "pak: %s\n",
                 whatIsWrong(archive, "is damaged: its entry table does not match its bytes").c_str());
    return false;
}

// The entry name as a terminal may show it.
std::string shown(const std::string& name)
{
    return host::escaped(name);
}

int build(EngineApi& engine, CommandArgs args)
{
    // Taken out first, so the flag may stand anywhere among the paths and is not read as one.
    const bool recursive = takeFlag(args, "--recursive");
    if (args.size() < 2)
        return usageError("pak build takes an archive and at least one file or folder");
    const std::string& archive = args[0];
    // Every path is checked before the library is touched, so one bad path leaves any existing
    // archive untouched.
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::error_code ec;
        const auto type = fs::status(args[i], ec).type();
        if (type != fs::file_type::regular && type != fs::file_type::directory) {
            std::fprintf(stderr, "pak: %s: %s; %s was not written\n", args[i].c_str(),
                         type == fs::file_type::not_found ? "no such file or folder"
                                                          : "not a file or a folder",
                         archive.c_str());
            return kExitFailed;
        }
    }
    // Success of the write is judged from the archive file itself: its identity before the library
    // call is compared with its identity after.
    const auto before = identity(archive);
    // Clears the library's queue, then queues each path, and Start writes the archive from that
    // queue; this order is what the calls rely on.
    engine.number("xorEncryptClear");
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::error_code ec;
        if (fs::is_directory(args[i], ec))
            engine.number("xorEncryptDir", args[i].c_str(), recursive ? 1.0 : 0.0);
        else
            engine.number("xorEncryptAdd", args[i].c_str());
    }
    engine.number("xorEncryptStart", archive.c_str());
    const auto after = identity(archive);
    // Replaced when the archive exists now and either did not before or its inode or modification
    // time changed. E.g. inode 12 with mtime 100.0 before and inode 12 with mtime 105.3 after
    // counts as replaced.
    const bool replaced =
        after && (!before || before->first != after->first || before->second.tv_sec != after->second.tv_sec ||
                  before->second.tv_nsec != after->second.tv_nsec);
    if (!replaced) {
        std::fprintf(stderr,
                     "pak: %s was not written (a file could not be read, or the archive cannot hold them)\n",
                     archive.c_str());
        return kExitFailed;
    }
    // The fresh archive passes the same check list and extract use before its count is printed.
    if (!checked(engine, archive))
        return kExitFailed;
    const double built = engine.number("xorCryptSize", archive.c_str());
    std::printf("built %s: %.0f %s\n", archive.c_str(), built, built == 1 ? "entry" : "entries");
    return kExitOk;
}

int check(EngineApi& engine, const CommandArgs& args)
{
    if (args.size() != 1)
        return usageError("pak check takes one archive");
    if (!checked(engine, args[0]))
        return kExitFailed;
    // Only the contents are enciphered, and nothing of them is stored twice:
    // any password deciphers them into some bytes.
    const double entries = engine.number("xorCryptSize", args[0].c_str());
    std::printf("%s: entry table and names ok, %.0f %s; the password is not checked (the archive "
                "stores nothing to check it against)\n",
                args[0].c_str(), entries, entries == 1 ? "entry" : "entries");
    return kExitOk;
}

int list(EngineApi& engine, const CommandArgs& args)
{
    if (args.size() != 1)
        return usageError("pak list takes one archive");
    // args is not changed below, so this pointer stays valid through the loop.
    const char* archive = args[0].c_str();
    if (!checked(engine, args[0]))
        return kExitFailed;
    const double n = engine.number("xorCryptSize", archive);
    // The index is a double because the library takes and answers numbers as doubles; k runs from
    // 0 to n-1, and n of 0 prints nothing.
    for (double k = 0; k < n; ++k) {
        const std::string name = engine.text("xorCryptFileName", archive, k);
        const double size = engine.number("xorCryptFileSize", archive, k);
        std::printf("%.0f\t%s\n", size, shown(name).c_str());
    }
    return kExitOk;
}

// Extracts entries first..last one by one, each reported from what the
// library answered for it. An entry whose name a later entry of the range
// repeats is extracted and then replaced by that later one.
bool extractEach(EngineApi& engine, const std::string& archive, double first, double last,
                 const std::string& out)
{
    // Maps each name to the highest index in the range carrying it, since a later k overwrites an
    // earlier one. E.g. a range 0..2 named a, b, a gives a→2 and b→1.
    std::map<std::string, double> lastWithName;
    for (double k = first; k <= last; ++k)
        lastWithName[engine.text("xorCryptFileName", archive.c_str(), k)] = k;
    bool ok = true;
    for (double k = first; k <= last; ++k) {
        // The library answers the name it wrote, or an empty string when it wrote nothing; a
        // failure is reported and the loop goes on, so the other entries are still written but the
        // result becomes false.
        const std::string name = engine.text("xorDecryptFile", archive.c_str(), k, out.c_str());
        if (name.empty()) {
            std::fprintf(stderr,
                         "pak: entry %.0f was not extracted (a damaged entry, a name that would leave "
                         "the folder, or a file that cannot be written)\n",
                         k);
            ok = false;
            continue;
        }
        const auto later = lastWithName.find(name);
        // With the map above, entry 0 prints "a (replaced by entry 2 of the same name)", while
        // entry 2 finds 2 not greater than 2 and prints plainly.
        if (later != lastWithName.end() && later->second > k)
            std::printf("%s (replaced by entry %.0f of the same name)\n", shown(name).c_str(), later->second);
        else
            std::printf("%s\n", shown(name).c_str());
    }
    return ok;
}

// Says, after an extraction that wrote entries, when no password deciphered
// them; passes `exitCode` on.
int writtenAsStored(int exitCode)
{
    // stdout is flushed first so the names already printed come out before the stderr warning when
    // both reach one terminal.
    std::fflush(stdout);
    if (noPassword)
        std::fprintf(stderr, "pak: no password was given (--password-file or PD_PAK_PASSWORD): the entries "
                             "were written without deciphering\n");
    return exitCode;
}

int extract(EngineApi& engine, CommandArgs args)
{
    std::optional<double> index;
    std::optional<std::string> name;
    std::optional<std::pair<double, double>> range;
    // On a bad value it prints the usage message itself and returns empty, leaving the caller to
    // return kExitUsage.
    auto number = [&](const std::string& option, const std::string& value) {
        const auto n = parseNumber(value);
        if (!n)
            usageError(option + " " + value + ": not a number (an entry from 0)");
        return n;
    };
    // Options start after the archive and folder; an option given twice keeps its last value, and
    // one at the end without its values falls to the "lacks" branch.
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--index" && i + 1 < args.size()) {
            index = number(args[i], args[i + 1]);
            if (!index)
                return kExitUsage;
            ++i;
        } else if (args[i] == "--name" && i + 1 < args.size()) {
            name = args[++i];
        } else if (args[i] == "--range" && i + 2 < args.size()) {
            auto first = number(args[i], args[i + 1]);
            if (!first)
                return kExitUsage;
            auto last = number(args[i], args[i + 2]);
            if (!last)
                return kExitUsage;
            range = std::make_pair(*first, *last);
            i += 2;
        } else if (args[i] == "--index" || args[i] == "--name" || args[i] == "--range") {
            return usageError(args[i] +
                              (args[i] == "--range" ? " lacks its two values" : " lacks its value"));
        } else {
            return usageError("unknown option " + args[i] + " of pak extract");
        }
    }
    // Tested after the loop, which does not run when fewer than two arguments are given.
    if (args.size() < 2)
        return usageError("pak extract takes an archive and a folder");
    // Each has_value adds 0 or 1, so any two options together are refused.
    if ((index.has_value() + name.has_value() + range.has_value()) > 1)
        return usageError("pak extract takes one of --index, --name and --range");
    const std::string& archive = args[0];
    const fs::path folder = args[1];
    if (!checked(engine, archive))
        return kExitFailed;
    const std::string out = folder.string();
    const double n = engine.number("xorCryptSize", archive.c_str());

    // The entries asked for are checked against the count before anything,
    // the folder included, is written.
    std::error_code ec;
    if (name) {
        fs::create_directories(folder, ec);
        // The library answers the index it extracted, or a negative number when no entry has that
        // name.
        const double k = engine.number("xorDecryptFileName", archive.c_str(), name->c_str(), out.c_str());
        if (k < 0) {
            std::fprintf(stderr, "pak: no entry named %s was extracted\n", shown(*name).c_str());
            return kExitFailed;
        }
        std::printf("%s\n", shown(*name).c_str());
        return writtenAsStored(kExitOk);
    }
    double first = 0;
    double last = n - 1;
    if (index) {
        // Indices below 0 read entry 0, as the library reads them.
        first = last = std::trunc(std::max(*index, 0.0));
    } else if (range) {
        // A range is not clamped: --range -1 4 gives first -1, which the test below refuses.
        first = std::trunc(range->first);
        last = std::trunc(range->second);
    }
    // E.g. an archive of 3 with --range 1 5 has last 5 >= 3 and is refused. An empty archive with
    // no option gives last -1 and lands here too, silently and with kExitOk, since there is
    // nothing to extract.
    if (first < 0 || first > last || last >= n) {
        if (index)
            std::fprintf(stderr, "pak: entry %.0f was not extracted: the archive has %.0f %s\n", first, n,
                         n == 1 ? "entry" : "entries");
        else if (range)
            std::fprintf(stderr, "pak: the range lies outside the %.0f %s\n", n,
                         n == 1 ? "entry" : "entries");
        return n == 0 && !index && !range ? kExitOk : kExitFailed;
    }
    // Its error is left in ec; a folder that cannot be made shows up as entries failing to be
    // written.
    fs::create_directories(folder, ec);
    return writtenAsStored(extractEach(engine, archive, first, last, out) ? kExitOk : kExitFailed);
}

int runPak(EngineApi& engine, const CommandArgs& original)
{
    // A copy, since the password options are taken out of it before the subcommand is read.
    CommandArgs args = original;
    // Done before the subcommand is read, so the password option may stand anywhere; noPassword is
    // passed along, and writtenAsStored reads it after extraction.
    if (!passArchivePassword(engine, args, noPassword)) {
        std::fprintf(stderr, "pak: cannot read the password file\n");
        return kExitUsage;
    }
    if (args.empty())
        return usageError("pak takes build, check, list or extract");
    // Copied by value because the erase below would leave a reference to the first element
    // pointing at the next argument.
    const std::string sub = args.front();
    args.erase(args.begin());
    if (sub == "build")
        return build(engine, args);
    if (sub == "check")
        return check(engine, args);
    if (sub == "list")
        return list(engine, args);
    if (sub == "extract")
        return extract(engine, args);
    return usageError("unknown subcommand " + sub + ": pak takes build, check, list or extract");
}

// Names the command, its help text and runPak as the function that runs it.
const CommandRegistration registration{"pak", kUsage, runPak};

} // namespace
