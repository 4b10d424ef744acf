#pragma once
// Helpers the interface's elements share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CPCommandDispatcher;
class CPObjectRef;

// The pieces of a text split at a delimiter (quotes as asked).
std::vector<std::string> SplitFields(const std::string& text, const std::string& delimiter, bool quotes);
// The field at index, or an empty text when the line has fewer fields.
const std::string& FieldAt(const std::vector<std::string>& fields, size_t index);

// Commands of the interface: to every object of the category "interface", or
// to one script object. Nothing happens without a dispatcher.
void SendToInterfaceCategory(CPCommandDispatcher* dispatcher, const std::string& command,
                             const std::string& params);
void SendToObject(CPCommandDispatcher* dispatcher, const CPObjectRef& target, const std::string& command,
                  const std::string& params);

// A file name taken from a script or from data names a file inside its folder
// only: no separator, no "..", no drive, no NUL.
bool IsPlainName(const std::string& name);

// Float to int32 as a truncating cast, without its undefined behaviour: NaN
// reads as 0 and values out of range saturate.
int32_t TruncToInt(double value);

// Screens and texts hold at most this many quads: their indices are 16-bit.
inline constexpr size_t kMaxInterfaceQuads = 16384;
