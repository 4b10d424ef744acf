/*
 * Maps a result code to a name and a one-sentence description by a linear search of a fixed table,
 * with fixed fallback text for codes not in it, and builds the error report from both. Each report
 * is appended to the log built with kReportLogLimit and then handed to the optional sink. The log
 * and the sink share one mutex, so reports, reads, clears and sink changes from several threads do
 * not interleave.
 */
#include "dxerr9.h"

#include "call_log.h"
#include "d3dx9.h"

#include <cstdio>
#include <mutex>

namespace {

struct ErrorText {
    HRESULT code;
    const char* name;
    const char* description;
};

// Searched front to back; D3D_OK has the value of S_OK, so a success is named "S_OK".
constexpr ErrorText kTexts[] = {
    {D3D_OK, "S_OK", "The call succeeded."},
    {S_FALSE, "S_FALSE", "The call succeeded with nothing to do."},
    {E_NOTIMPL, "E_NOTIMPL", "The call is not implemented."},
    {E_FAIL, "E_FAIL", "The call failed for an unspecified reason."},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "There is not enough memory for the call."},
    {E_INVALIDARG, "E_INVALIDARG", "An argument of the call is invalid."},
    {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY",
     "There is not enough display memory for the resource."},
    {D3DERR_WASSTILLDRAWING, "D3DERR_WASSTILLDRAWING", "The device is still drawing from the resource."},
    {D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR", "The display driver failed internally."},
    {D3DERR_NOTFOUND, "D3DERR_NOTFOUND", "The requested item was not found."},
    {D3DERR_MOREDATA, "D3DERR_MOREDATA", "There is more data than the buffer holds."},
    {D3DERR_DEVICELOST, "D3DERR_DEVICELOST", "The device is lost and cannot be reset yet."},
    {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET", "The device is lost and can be reset now."},
    {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE", "The device does not support the queried technique."},
    {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL",
     "The call is invalid: an argument or the object's state is wrong."},
    {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA", "The data is invalid or of an unknown format."},
};

// Returns a pointer into the static table, so the strings stay valid for the whole run; nullptr
// makes the callers use their fallback text.
const ErrorText* Find(HRESULT hr)
{
    for (const auto& t : kTexts)
        if (t.code == hr)
            return &t;
    return nullptr;
}

std::mutex g_mutex;
CallLog g_log(d3d_standin::kReportLogLimit);
std::function<void(const std::string&)> g_sink;

} // namespace

const char* DXGetErrorString9(HRESULT hr)
{
    const auto* t = Find(hr);
    return t ? t->name : "Unknown";
}

const char* DXGetErrorDescription9(HRESULT hr)
{
    const auto* t = Find(hr);
    return t ? t->description : "The result code is not known.";
}

std::string DXErrorReport(const char* file, int line, HRESULT hr)
{
    const char* name = DXGetErrorString9(hr);
    const char* description = DXGetErrorDescription9(hr);
    if (!file)
        file = "";
    // First pass only sizes the text: with a null buffer and size 0, snprintf writes nothing and
    // returns the length. The second pass writes those n bytes plus the terminating null, which
    // lands on the slot std::string keeps past its size.
    const int n =
        std::snprintf(nullptr, 0, "DXError if %s on line %d\n%s\n%s\n", file, line, name, description);
    std::string text(static_cast<size_t>(n), '\0');
    std::snprintf(text.data(), text.size() + 1, "DXError if %s on line %d\n%s\n%s\n", file, line, name,
                  description);
    // The sink is copied under the lock and called after it is released, so a sink that calls
    // ReportLog, ClearReportLog or SetReportSink does not block on the non-recursive mutex.
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard lock(g_mutex);
        g_log.Add(text);
        sink = g_sink;
    }
    if (sink)
        sink(text);
    return text;
}

namespace d3d_standin {

std::vector<std::string> ReportLog()
{
    std::lock_guard lock(g_mutex);
    return g_log.Lines();
}

void ClearReportLog()
{
    std::lock_guard lock(g_mutex);
    g_log.Clear();
}

void SetReportSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
}

} // namespace d3d_standin
