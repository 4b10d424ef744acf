// respack build <folder> <archive>    pack every file below <folder>, keyed by
//                                     its path relative to <folder>
// respack list <archive>              print offset, size and key of each entry
// respack scramble <in> <out>         scramble one file as loose resources are
// respack unscramble <in> <out>       and back
//
// Keys are stored lower-case with "\" between folders, the form the engine
// looks resources up by; each entry is scrambled. Paths on the command line
// are host paths, used as given.
#include "PFileWriter.h"
#include "PPackRegistry.h"
#include "PPackWriter.h"
#include "PResourceScrambler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fputs("usage: respack build <folder> <archive>\n"
               "       respack list <archive>\n"
               "       respack scramble <in> <out>\n"
               "       respack unscramble <in> <out>\n",
               stderr);
    return 2;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (ReplaceHostFile(path, bytes.data(), bytes.size()))
        return true;
    std::fprintf(stderr, "respack: cannot write %s\n", path.c_str());
    return false;
}

int Build(const std::string& folder, const std::string& archivePath)
{
    PackWriter writer;
    std::string error;
    if (!writer.AddFolder(folder, &error)) {
        std::fprintf(stderr, "respack: %s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> archive;
    if (!writer.Build(archive)) {
        std::fputs("respack: the archive would exceed 2 GB\n", stderr);
        return 1;
    }
    if (!Save(archivePath, archive))
        return 1;
    std::printf("%zu entries, %zu bytes\n", writer.Count(), archive.size());
    return 0;
}

int List(const std::string& archivePath)
{
    std::vector<uint8_t> bytes;
    PackEntry entry;
    if (!ReadWhole(archivePath, bytes)) {
        std::fprintf(stderr, "respack: %s is not a readable archive\n", archivePath.c_str());
        return 1;
    }
    ByteCursor in(bytes.data(), bytes.size());
    if (!ReadPackDirectory(in, static_cast<int64_t>(bytes.size()), entry)) {
        std::fprintf(stderr, "respack: %s is not a readable archive: %s (byte %zu)\n", archivePath.c_str(),
                     in.Reason(), in.Position());
        return 1;
    }
    std::vector<std::pair<std::string, PackLocation>> rows(entry.locations.begin(), entry.locations.end());
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.second.offset < b.second.offset; });
    for (const auto& [key, where] : rows)
        std::printf("%10d %10d %s\n", where.offset, where.size, key.c_str());
    return 0;
}

int Transform(const std::string& in, const std::string& out, bool scramble)
{
    std::vector<uint8_t> bytes;
    if (!ReadWhole(in, bytes)) {
        std::fprintf(stderr, "respack: cannot read %s\n", in.c_str());
        return 1;
    }
    if (scramble)
        ResourceScrambler::Scramble(bytes);
    else
        ResourceScrambler::Unscramble(bytes);
    return Save(out, bytes) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    if (command == "build" && argc == 4)
        return Build(argv[2], argv[3]);
    if (command == "list" && argc == 3)
        return List(argv[2]);
    if ((command == "scramble" || command == "unscramble") && argc == 4)
        return Transform(argv[2], argv[3], command == "scramble");
    return Usage();
}
