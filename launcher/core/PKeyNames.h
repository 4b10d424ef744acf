#pragma once
#include <string_view>

// Display names of the keyboard scan codes 0x00 to 0xD3. Codes without a key
// read "undefined key" (code 0 among them); codes from 0xD4 on have no name.
namespace KeyNameTable {

inline constexpr int kCount = 212;
inline constexpr std::string_view kUndefined = "undefined key";

// The name of a scan code; empty for codes outside the table.
std::string_view Name(int code);

// The first scan code whose name equals `name` exactly (case-sensitive), or
// -1 when none does. "undefined key" gives 0.
int Find(std::string_view name);

} // namespace KeyNameTable
