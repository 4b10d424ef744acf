#pragma once
// The cases that tell a safe whole-file writer from a naive one, run against
// any writer of the programs: new files take the umask, an existing file keeps
// its permissions, a file we may not write is refused and left as it was, a
// symbolic link is written through and stays a link, a folder is refused, and
// nothing is left beside the file.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace replacetest {

namespace fs = std::filesystem;

// Takes away this thread's power to write files regardless of their
// permissions (root's), so that a read-only file is read-only to the test too.
class WithoutWriteOverride {
  public:
    WithoutWriteOverride()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        changed_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutWriteOverride()
    {
        if (changed_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutWriteOverride(const WithoutWriteOverride&) = delete;
    WithoutWriteOverride& operator=(const WithoutWriteOverride&) = delete;

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool changed_ = false;
};

inline mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

inline std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Put(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

inline std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// `save` writes the same bytes to `target` each time and says whether it
// succeeded. The folder of `target` must exist and hold nothing else. `old`
// is what stands in the file before (a writer may replace only files of its
// own kind).
inline void ExpectSafeReplace(const std::string& target, const std::function<bool()>& save,
                              const std::string& old = "old")
{
    const std::string folder = fs::path(target).parent_path().string();
    const std::string real = folder + "/real";

    // New files: 0666 less the umask, as fopen makes them. Their bytes are
    // what every later success must leave.
    const struct {
        mode_t umask;
        mode_t mode;
    } fresh[] = {{022, 0644}, {077, 0600}, {0, 0666}};
    for (const auto& c : fresh) {
        fs::remove(target);
        const mode_t before = ::umask(c.umask);
        const bool ok = save();
        ::umask(before);
        ASSERT_TRUE(ok) << "new file, umask " << std::oct << c.umask;
        EXPECT_EQ(ModeOf(target), c.mode) << "new file, umask " << std::oct << c.umask;
    }
    const std::string written = Slurp(target);
    fs::remove(target);

    struct Case {
        const char* what;
        std::function<void()> setup;
        bool ok;
        const char* holder; // the file whose bytes and mode are checked
        mode_t mode;
    };
    const Case cases[] = {
        {"private file", [&] { Put(target, old, 0600); }, true, "target", 0600},
        {"group-writable file", [&] { Put(target, old, 0664); }, true, "target", 0664},
        {"read-only file", [&] { Put(target, old, 0444); }, false, "target", 0444},
        {"symbolic link",
         [&] {
             Put(real, old, 0640);
             fs::create_symlink("real", target);
         },
         true, "real", 0640},
        {"link to a read-only file",
         [&] {
             Put(real, old, 0444);
             fs::create_symlink(real, target);
         },
         false, "real", 0444},
        {"link to nothing yet", [&] { fs::create_symlink("real", target); }, true, "real", 0},
        {"folder", [&] { fs::create_directory(target); }, false, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.setup();
        std::set<std::string> expected = Listing(folder);
        const bool link = fs::is_symlink(target);
        if (link && c.ok)
            expected.insert("real");
        bool ok;
        {
            WithoutWriteOverride asAUser;
            ok = save();
        }
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(Listing(folder), expected) << "nothing left beside the file";
        EXPECT_EQ(fs::is_symlink(target), link);
        if (c.holder) {
            const std::string holder = std::string(c.holder) == "real" ? real : target;
            EXPECT_EQ(Slurp(holder), c.ok ? written : old);
            if (c.mode) {
                EXPECT_EQ(ModeOf(holder), c.mode);
            }
        } else {
            EXPECT_TRUE(fs::is_directory(target));
        }
        std::error_code ec;
        fs::remove_all(target, ec);
        fs::remove(real, ec);
    }
    EXPECT_TRUE(Listing(folder).empty());
}

} // namespace replacetest
