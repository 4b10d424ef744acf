// A stand-in for the game program, for the tests that start it: it writes the
// descriptors it was started with to "descriptors" (their numbers, one line,
// blank-separated), then the number of its arguments to "game-started", both
// in its working folder. A test waits for "game-started".
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

int main(int argc, char**)
{
    std::vector<long> open;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(fds)) {
            char* end = nullptr;
            const long fd = std::strtol(e->d_name, &end, 10);
            if (end != e->d_name && *end == '\0' && fd != ::dirfd(fds))
                open.push_back(fd);
        }
        ::closedir(fds);
    }
    std::sort(open.begin(), open.end());
    {
        std::ofstream out("descriptors");
        for (size_t i = 0; i < open.size(); ++i)
            out << (i ? " " : "") << open[i];
        out << "\n";
    }
    std::ofstream("game-started") << argc - 1 << "\n";
    return 0;
}
