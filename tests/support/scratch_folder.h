#pragma once
// A folder of a test's own under the system's temporary folder, and a file
// beside it for a program's output; both go, with everything in the folder,
// when the test's fixture does.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace testsupport {

class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("no scratch folder under " + pattern);
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        std::filesystem::remove(OutputFile(), ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Beside the folder, so that listing the folder never shows it.
    std::string OutputFile() const { return path_.string() + ".out"; }
    // Writes the text to the file at the path under the folder, making the
    // folders on the way.
    void Write(const std::string& relative, const std::string& text) const
    {
        std::filesystem::create_directories((path_ / relative).parent_path());
        std::ofstream(path_ / relative, std::ios::binary) << text;
    }

  private:
    std::filesystem::path path_;
};

} // namespace testsupport
