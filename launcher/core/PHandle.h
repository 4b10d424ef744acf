#pragma once
#include <string>
#include <string_view>

// Scripts pass object handles (CPObject::GetHandle) around as light userdata
// and as the decimal text of its value, at full pointer width.
std::string PointerToString(const void* object);

// The decimal value of the text as a light userdata value: leading blanks and
// an optional sign are allowed, digits are read up to the first other
// character; no digits, a negative value or a value wider than a pointer give
// null.
void* StringToPointer(std::string_view text);
