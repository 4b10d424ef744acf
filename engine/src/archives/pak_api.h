#pragma once
// The archive exports and the archive state of an Engine.
#include "engine.h"
#include "pak_archive.h"
#include "pak_cipher.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct PakState {
    PakCipher password;                 // pakPassword
    std::vector<std::string> buildList; // pakBuildList, paths as given (normalised)
    // The archive the listing and extraction exports read last, held open
    // with its offset table while its file is unchanged, so that going
    // through an archive entry by entry reads the table once.
    std::shared_ptr<const PakFile> lastArchive;
};

// loadPakEntry: entry k of the archive, deciphered; nothing when the archive
// cannot be opened, the entry is missing, empty, damaged or larger than
// `maxBytes` (then nothing of it is read).
std::optional<std::vector<uint8_t>> loadPakEntry(Engine& e, std::string_view archive, uint32_t k,
                                                 uint64_t maxBytes = UINT64_MAX);

namespace api {

double xorCryptPassword(Engine& e, std::string_view password);
double xorEncryptAdd(Engine& e, std::string_view path);
double xorEncryptDir(Engine& e, std::string_view folder, double recursive);
double xorEncryptClear(Engine& e);
double xorEncryptStart(Engine& e, std::string_view archive);
double xorCryptSize(Engine& e, std::string_view archive);
std::string xorCryptFileName(Engine& e, std::string_view archive, double k);
double xorCryptFileSize(Engine& e, std::string_view archive, double k);
double xorCryptCheck(Engine& e, std::string_view archive);
std::string xorDecryptFile(Engine& e, std::string_view archive, double k, std::string_view folder);
double xorDecryptFileName(Engine& e, std::string_view archive, std::string_view name,
                          std::string_view folder);
double xorDecryptRange(Engine& e, std::string_view archive, double first, double last,
                       std::string_view folder);
double xorDecryptAll(Engine& e, std::string_view archive, std::string_view folder);

} // namespace api
} // namespace engine
