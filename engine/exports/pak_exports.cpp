// Pak archives and the XOR cipher.
#include "export.h"
#include "pak_api.h"

using namespace engine;

// Sets the cipher password in the Engine's archive state; later archive builds and extractions all
// use whatever password was set last.
ENGINE_API double xorCryptPassword(const char* password)
{
    return numberExport(__func__, [&](Engine& e) { return api::xorCryptPassword(e, arg(password)); });
}

// xorEncryptAdd and xorEncryptDir only queue paths in the build list. Nothing is written until
// xorEncryptStart, which consumes that list and empties it.
ENGINE_API double xorEncryptAdd(const char* path)
{
    return numberExport(__func__, [&](Engine& e) { return api::xorEncryptAdd(e, arg(path)); });
}

// The api reads recursive through toFlag, so it arrives here as a plain double.
ENGINE_API double xorEncryptDir(const char* folder, double recursive)
{
    return numberExport(__func__, [&](Engine& e) { return api::xorEncryptDir(e, arg(folder), recursive); });
}

ENGINE_API double xorEncryptClear()
{
    return numberExport(__func__, [&](Engine& e) { return api::xorEncryptClear(e); });
}

ENGINE_API double xorEncryptStart(const char* archive)
{
    return numberExport(__func__, [&](Engine& e) { return api::xorEncryptStart(e, arg(archive)); });
}

ENGINE_API double xorCryptSize(const char* archive)
{
    return numberExport(__func__, [&](Engine& e) { return api::xorCryptSize(e, arg(archive)); });
}

// The api reads a k below 0 as entry 0. An index toInt rejects, or an archive that cannot be
// opened, gives an empty name.
ENGINE_API const char* xorCryptFileName(const char* archive, double k)
{
    return textExport(__func__, [&](Engine& e) { return api::xorCryptFileName(e, arg(archive), k); });
}

ENGINE_API double xorCryptFileSize(const char* archive, double k)
{
    return numberExport(__func__, [&](Engine& e) { return api::xorCryptFileSize(e, arg(archive), k); });
}

ENGINE_API double xorCryptCheck(const char* archive)
{
    return numberExport(__func__, [&](Engine& e) { return api::xorCryptCheck(e, arg(archive)); });
}

ENGINE_API const char* xorDecryptFile(const char* archive, double k, const char* folder)
{
    return textExport(__func__,
                      [&](Engine& e) { return api::xorDecryptFile(e, arg(archive), k, arg(folder)); });
}

// Returns the index of the extracted entry, or -1 when the archive cannot be opened, the name is
// not found or extraction fails.
ENGINE_API double xorDecryptFileName(const char* archive, const char* name, const char* folder)
{
    return numberExport(__func__, [&](Engine& e) {
        return api::xorDecryptFileName(e, arg(archive), arg(name), arg(folder));
    });
}

// first and last are both inclusive. A range past the last entry, or one holding a damaged or
// unsafe entry, writes nothing.
ENGINE_API double xorDecryptRange(const char* archive, double first, double last, const char* folder)
{
    return numberExport(
        __func__, [&](Engine& e) { return api::xorDecryptRange(e, arg(archive), first, last, arg(folder)); });
}

ENGINE_API double xorDecryptAll(const char* archive, const char* folder)
{
    return numberExport(__func__,
                        [&](Engine& e) { return api::xorDecryptAll(e, arg(archive), arg(folder)); });
}
