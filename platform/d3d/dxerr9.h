#pragma once
// Names and descriptions of the device's result codes, and the error report
// the engine writes when a device or utility call fails.
#include "d3d9.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The code's name, e.g. "D3DERR_INVALIDCALL"; "Unknown" for codes not listed.
const char* DXGetErrorString9(HRESULT hr);
// One sentence on what the code means.
const char* DXGetErrorDescription9(HRESULT hr);

// Formats "DXError if <file> on line <line>\n<name>\n<description>\n",
// appends it to the report log, hands it to the sink when one is set, and
// returns it.
std::string DXErrorReport(const char* file, int line, HRESULT hr);

namespace d3d_standin {
// The reports so far, oldest first: the latest kReportLogLimit of them, so a
// call that fails every frame does not grow the log without end.
inline constexpr std::size_t kReportLogLimit = 4096;
std::vector<std::string> ReportLog();
void ClearReportLog();
// Where reports also go (the engine's debug print); an empty function stops it.
void SetReportSink(std::function<void(const std::string&)> sink);
} // namespace d3d_standin
