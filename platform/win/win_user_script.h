#pragma once
// What the scripted user of the headless back end does, one action at a time,
// always in the innermost open dialog.
#include "win_types.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct UserAction {
    enum class Kind {
        Click,    // a mouse click: refused on a hidden or disabled control; statics ignore it
        Command,  // WM_COMMAND for the id as a click would send it, whatever the control's state
        Close,    // WM_CLOSE, as the window's close request
        SetCheck, // set a check box's state without a message
        Inspect,  // call back into the test with the open dialog
    };

    Kind kind = Kind::Close;
    int control = 0;
    UINT state = 0;
    std::function<void(HWND dialog)> inspect;

    static UserAction Click(int id) { return {Kind::Click, id, 0, {}}; }
    static UserAction Command(int id) { return {Kind::Command, id, 0, {}}; }
    static UserAction Close() { return {Kind::Close, 0, 0, {}}; }
    static UserAction SetCheck(int id, UINT state) { return {Kind::SetCheck, id, state, {}}; }
    static UserAction Inspect(std::function<void(HWND)> fn) { return {Kind::Inspect, 0, 0, std::move(fn)}; }
};

// Reads a user script: actions separated by ';' or line breaks, each one of
// "click ID", "command ID", "close" or "check ID STATE", with ids from -32768
// to 65535 and states 0 to 2. Blank items are skipped. Any other text fails
// the whole script, with the reason in *error.
std::optional<std::vector<UserAction>> ParseUserScript(std::string_view text, std::string* error = nullptr);
