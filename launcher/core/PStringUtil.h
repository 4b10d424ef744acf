#pragma once
#include <cstdint>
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
// atoi and atof as the C locale reads them (leading blanks, a sign, then
// digits; text that does not begin with a number reads as 0), without their
// undefined behaviour: integers out of range saturate at the int32 limits.
int32_t ParseInt(const std::string& s);
float ParseFloat(const std::string& s);
// Whether the number that ParseInt or ParseFloat reads from the start of the
// text lies within the type it is read into (int32, or finite as a float);
// text that does not begin with a number fits, as it reads as 0.
bool ParsedIntFits(const std::string& s);
bool ParsedFloatFits(const std::string& s);
// Whether the whole text is one number that ParseFloat reads as a finite value.
bool IsFiniteNumber(const std::string& s);
// Whether the text holds a digit and nothing but digits and signs: a whole
// number as the key and description readers take one.
bool IsWholeNumber(const std::string& s);
float SafeAsin(float x);
