#pragma once
// Text from outside (another player, a score service, an archive) fit for a
// terminal.
#include <string>
#include <string_view>

namespace host {

// Control characters (C0, DEL and C1) and bytes that are not UTF-8 become
// \xNN, so that nobody can send escape sequences, or a line break that starts
// a line of its own, to the terminal that shows the text.
std::string escaped(std::string_view text);

} // namespace host
