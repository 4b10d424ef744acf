#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Builds a pack archive in the layout PPackRegistry.h reads: the directory,
// then each entry scrambled, in key order.
class PackWriter {
  public:
    // Adds a resource under a path, stored as its pack key (lower-case, "\"
    // between folders). False, and nothing added, when the key is empty, too
    // long, holds a zero byte or is already taken.
    bool Add(std::string_view path, std::vector<uint8_t> plain);

    // Adds every regular file below a host folder under its path relative to
    // the folder. False with a message when the folder cannot be read or two
    // files fall on one key.
    bool AddFolder(const std::string& hostFolder, std::string* error);

    // The archive bytes; false when the archive would outgrow 32-bit offsets.
    bool Build(std::vector<uint8_t>& archive) const;

    size_t Count() const { return entries_.size(); }

  private:
    std::map<std::string, std::vector<uint8_t>> entries_;
};
