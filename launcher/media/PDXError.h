#pragma once
// The report of a failed DirectX call: "DXError if <source> on line <line>",
// then the result's name and description. The media's parts keep them in a
// list that tests read (the sound, music and film code reports here).
#include "ole_api.h"

#include <string>

struct MediaParts;

void ReportMediaDXError(MediaParts& media, const char* source, int line, HRESULT hr);

// The name and the description of a result code ("E_FAIL", ...); unknown
// codes give their hexadecimal value and an empty description.
std::string MediaDXErrorName(HRESULT hr);
std::string MediaDXErrorDescription(HRESULT hr);
