#pragma once
#include <string>
#include <string_view>

// Scripts name engine objects by the decimal text of their address, at full
// pointer width.
std::string PointerToString(const void* object);

// The decimal value of the text as an object address: leading blanks and an
// optional sign are allowed, digits are read up to the first other character;
// no digits, a negative value or a value wider than a pointer give null.
void* StringToPointer(std::string_view text);
