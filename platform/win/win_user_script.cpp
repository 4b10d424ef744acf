/*
 * Turns script text into UserAction values. ParseUserScript cuts the text into items at each ';'
 * or line break, Words splits each item into blank-separated words, and ParseItem maps one word
 * list to one action, with ReadInt checking every number against its range. Blank items are
 * dropped before parsing, and the first bad item stops the whole script, its reason prefixed with
 * its place among the non-blank items.
 */
#include "win_user_script.h"

#include <charconv>
#include <string>

namespace {
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Runs of blanks never give empty words, so "  click   5 " yields exactly "click" and "5". The
// views point into the item's text and are only valid while that text is.
std::vector<std::string_view> Words(std::string_view item)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < item.size()) {
        while (i < item.size() && IsBlank(item[i]))
            ++i;
        const size_t start = i;
        while (i < item.size() && !IsBlank(item[i]))
            ++i;
        if (i > start)
            words.push_back(item.substr(start, i - start));
    }
    return words;
}

bool ReadInt(std::string_view word, long lo, long hi, long& out)
{
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, out);
    // All three checks are needed: from_chars accepts a prefix, so "5x" fails only on ptr == end;
    // a leading '+' or a value that overflows long fails on ec; and "70000" parses but is above
    // the 65535 limit.
    return ec == std::errc() && ptr == end && out >= lo && out <= hi;
}

// Only called with a non-empty list, so w[0] exists. Both the verb and the word count must match;
// a known verb with the wrong count gets a reason that says what it takes, e.g. "close x" gives
// "\"close\" takes nothing".
std::optional<UserAction> ParseItem(const std::vector<std::string_view>& w, std::string& why)
{
    long id = 0;
    long state = 0;
    const std::string_view verb = w[0];
    if (verb == "close" && w.size() == 1)
        return UserAction::Close();
    if ((verb == "click" || verb == "command") && w.size() == 2) {
        if (!ReadInt(w[1], -32768, 65535, id)) {
            why = "bad control id";
            return std::nullopt;
        }
        return verb == "click" ? UserAction::Click(static_cast<int>(id))
                               : UserAction::Command(static_cast<int>(id));
    }
    if (verb == "check" && w.size() == 3) {
        if (!ReadInt(w[1], -32768, 65535, id) || !ReadInt(w[2], 0, 2, state)) {
            why = "bad check action";
            return std::nullopt;
        }
        return UserAction::SetCheck(static_cast<int>(id), static_cast<UINT>(state));
    }
    if (verb == "close" || verb == "click" || verb == "command" || verb == "check")
        why = "\"" + std::string(verb) + "\" takes " +
              (verb == "close"   ? "nothing"
               : verb == "check" ? "a control id and a state"
                                 : "a control id");
    else
        why = "unknown action \"" + std::string(verb) +
              "\" (the actions are click ID, command ID, check ID STATE "
              "and close)";
    return std::nullopt;
}
} // namespace

std::optional<std::vector<UserAction>> ParseUserScript(std::string_view text, std::string* error)
{
    std::vector<UserAction> actions;
    size_t pos = 0;
    int number = 0;
    // The "<=" lets the last item be read when no separator ends the text. For "click 1;" the pass
    // at pos 8 finds no separator, reads an empty item, sets pos to 9 and stops; empty text gives
    // an empty list.
    while (pos <= text.size()) {
        size_t end = text.find_first_of(";\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        const auto words = Words(text.substr(pos, end - pos));
        pos = end + 1;
        if (words.empty())
            continue;
        // Counted only after the blank check, so in "click 1;;close x" the error reads "action 2".
        ++number;
        std::string why;
        auto action = ParseItem(words, why);
        if (!action) {
            if (error)
                *error = "action " + std::to_string(number) + ": " + why;
            return std::nullopt;
        }
        actions.push_back(std::move(*action));
    }
    return actions;
}
