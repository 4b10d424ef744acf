#pragma once
// Text from outside (another player, a score service, an archive) fit for a
// terminal.
#include <string>
#include <string_view>

namespace host {

// Control characters (C0, DEL and C1), format characters (Unicode category
// Cf: zero-width and direction marks, which would make one text print as
// another or turn the line round) and bytes that are not UTF-8 become \xNN
// byte by byte, so that nobody can send escape sequences, or a line break that
// starts a line of its own, to the terminal that shows the text.
std::string escaped(std::string_view text);

// The text is UTF-8 whose every code point is default-ignorable (format
// characters and the like): it prints as nothing. True for "".
bool printsAsNothing(std::string_view text);

} // namespace host
