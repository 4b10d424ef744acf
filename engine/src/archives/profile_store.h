#pragma once
// The profile store: text keys and values kept in memory and saved to
// "profile/<name>.pro". The file holds a 2-byte pair count, then per pair a
// 2-byte key length, the key, a 2-byte value length and the value; keys and
// values are enciphered with the archive password at one running position for
// the whole file. Numbers big-endian.
#include "engine.h"
#include "pak_cipher.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

struct ProfileStore {
    std::string name = "default";
    // std::string compares its characters as unsigned bytes, so iteration runs
    // in unsigned-byte key order with a prefix before its extensions.
    std::map<std::string, std::string> pairs;
    // The profile file that is there but did not load; it is kept beside
    // itself before the first write over it, so that its records can be
    // recovered.
    std::string damagedFile;
};

using ProfilePairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of a profile file in file order; nothing when the file ends before
// its counts and lengths say.
std::optional<ProfilePairs> parseProfile(std::span<const uint8_t> bytes, const PakCipher& cipher);

// The file for `pairs`; nothing when the count, a key or a value would not fit
// its 2-byte field.
std::optional<std::vector<uint8_t>> serialiseProfile(const std::map<std::string, std::string>& pairs,
                                                     const PakCipher& cipher);

// A profile name that keeps the file inside "profile/".
bool isValidProfileName(std::string_view name);

namespace api {

double iniSetName(Engine& e, std::string_view name);
std::string iniGetName(Engine& e);
double iniRead(Engine& e);
// -1, said on standard error, when the file cannot be written (the profile
// path is a folder, a read-only file) or a damaged file there cannot be kept.
double iniWrite(Engine& e);
double iniClose(Engine& e);
double iniSet(Engine& e, std::string_view key, std::string_view value);
std::string iniGet(Engine& e, std::string_view key);

} // namespace api
} // namespace engine
