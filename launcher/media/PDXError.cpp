/*
 * Turns a failed call's result code into readable text and files it on the media's report list.
 * Both lookups search one table from front to back, so the first row with a matching code wins.
 * The report function builds its text from both lookups and appends it, so the list keeps the
 * oldest report first.
 */
#include "PDXError.h"

#include "PCoreParts.h"
#include "PMediaParts.h"
#include "dshow_api.h"
#include "dsound_api.h"

#include <cstdio>

namespace {

struct Known {
    HRESULT hr;
    const char* name;
    const char* description;
};

// A code missing from this table falls back to its hexadecimal form and an empty description.
constexpr Known kKnown[] = {
    {E_FAIL, "E_FAIL", "An undetermined error occurred"},
    {E_INVALIDARG, "E_INVALIDARG", "An invalid parameter was passed to the returning function"},
    {E_NOINTERFACE, "E_NOINTERFACE", "The requested COM interface is not available"},
    {E_POINTER, "E_POINTER", "An invalid pointer was passed"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "Not enough memory to complete the call"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG", "The class is not registered"},
    {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED", "The object has not been initialized"},
    {DSERR_BUFFERLOST, "DSERR_BUFFERLOST", "The buffer memory has been lost, and must be restored"},
    {DSERR_BADFORMAT, "DSERR_BADFORMAT", "The specified wave format is not supported"},
    {DSERR_CONTROLUNAVAIL, "DSERR_CONTROLUNAVAIL",
     "The control (vol, pan, etc.) requested by the caller is not available"},
    {DSERR_INVALIDCALL, "DSERR_INVALIDCALL", "This call is not valid for the current state of this object"},
    {VFW_E_NOT_FOUND, "VFW_E_NOT_FOUND", "An object or name was not found"},
    {VFW_E_UNSUPPORTED_STREAM, "VFW_E_UNSUPPORTED_STREAM", "The file format is not supported"},
    {VFW_E_CANNOT_RENDER, "VFW_E_CANNOT_RENDER",
     "No combination of filters could be found to render the stream"},
    {MS_E_NOSTREAM, "MS_E_NOSTREAM", "No stream can be found with the specified attributes"},
    {DDERR_INVALIDPARAMS, "DDERR_INVALIDPARAMS",
     "One or more of the parameters passed to the method are incorrect"},
};

} // namespace

std::string MediaDXErrorName(HRESULT hr)
{
    for (const Known& k : kKnown)
        if (k.hr == hr)
            return k.name;
    // "0x" plus eight digits and the terminator take 11 of the 16 bytes; a result of -1 prints as
    // "0xFFFFFFFF".
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::string MediaDXErrorDescription(HRESULT hr)
{
    for (const Known& k : kKnown)
        if (k.hr == hr)
            return k.description;
    return {};
}

void ReportMediaDXError(MediaParts& media, const char* source, int line, HRESULT hr)
{
    // snprintf cuts a source too long for the buffer instead of writing past it. An unknown code
    // leaves an empty line after its hexadecimal name, because its description is empty.
    char head[320];
    std::snprintf(head, sizeof head, "DXError if %s on line %d\n", source, line);
    media.errorReports.push_back(head + MediaDXErrorName(hr) + "\n" + MediaDXErrorDescription(hr) + "\n");
}
