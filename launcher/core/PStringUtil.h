#pragma once
#include <string>

// White-space tests, trimming, number checks and case conversion used by the
// text readers, plus arc functions that clamp their argument.
bool IsSpace(unsigned char c);
std::string& Trim(std::string& s);
bool IsNumber(const std::string& s);
bool IsInteger(const std::string& s);
// ASCII only: the engine runs in the "C" locale, where only A-Z and a-z change.
std::string& ToLower(std::string& s);
std::string& ToUpper(std::string& s);
float SafeAcos(float x);
float SafeAsin(float x);
