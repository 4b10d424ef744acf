#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// One binding of an action to a key.
struct GameFiles;

struct KeyBinding {
    uint8_t code = 0;     // scan code, or the numeric code when `numeric` is set
    std::string keyText;  // a key name, or the number as written in the file
    std::string nameText; // the action's caption (or, in the code tables, its action key)
    bool set = false;     // bound
    bool numeric = false; // keyText is a number
};

// The game's controls: actions bound to keys, read from "Actions.cfg".
//
// "Actions.cfg" holds one binding per logical line, four fields separated by
// ";" (a field holding ";" or a double quote is quoted): the action key, the
// caption, the key (a key name, or a decimal code when field 4 is "true"), and
// "true" or "false".
//
// Where the engine looks for "the first" action in the map, the map is walked
// in the order of the action list, that is the order of the file.
class InputBindings {
  public:
    static constexpr int kScanCodes = 256;
    static constexpr int kNumericCodes = 128;

    InputBindings();
    virtual ~InputBindings();

    // Reads a bindings file: 0, or the load failure (nothing changed then).
    // A file with a line that is not a binding is named as damaged, at its
    // first such line, and its good lines are still read.
    int32_t LoadActions(GameFiles& files, const std::string& path);
    // The same over text already in memory: reads the lines that are
    // bindings, leaves out the others and answers the number of the first
    // line left out (0 when every line is a binding), with the numbers of
    // all of them in *leftOut when it is given. A binding has exactly four
    // fields, and a numeric one a key code from 0 to 255 (an optional sign
    // and digits).
    int32_t ReadActions(const char* text, size_t size, std::vector<int32_t>* leftOut = nullptr);

    // Gives the key of that name to the action whose caption is `actionName`,
    // taking it from the first action that holds it (which is left on code 0,
    // "undefined key"). A key name not in the key-name table only unbinds.
    void SetAction(const std::string& actionName, const std::string& keyName);

    // The mouse position truncated toward zero (0 for a value out of range).
    void GetMousePosition(int32_t& x, int32_t& y) const;
    void SetMousePosition(float x, float y);

    // The binding of a scan code (0 to 255) or a numeric code (0 to 127); an
    // empty binding for a code outside its table.
    const KeyBinding& ScanCodeBinding(int code) const;
    const KeyBinding& NumericBinding(int code) const;
    const std::vector<std::string>& ActionList() const { return actionList_; }
    size_t ActionCount() const { return actions_.size(); }
    // The binding of an action key; an action without one gets an empty one.
    KeyBinding& Action(const std::string& actionKey) { return actions_[actionKey]; }
    const KeyBinding* FindAction(const std::string& actionKey) const;

    bool ActionsEnabled() const { return actionsEnabled_; }
    void SetActionsEnabled(bool on) { actionsEnabled_ = on; }
    bool AssignKey() const { return assignKey_; }
    void SetAssignKey(bool on) { assignKey_ = on; }

  private:
    KeyBinding* FirstAction(bool (*match)(const KeyBinding&, const std::string&), const std::string& value);

    float mouseX_ = 0.0f;
    float mouseY_ = 0.0f;
    KeyBinding scanCodes_[kScanCodes];
    KeyBinding numericCodes_[kNumericCodes];
    std::unordered_map<std::string, KeyBinding> actions_;
    std::vector<std::string> actionList_;
    bool actionsEnabled_ = false;
    bool assignKey_ = false;
};

// The text SaveActions writes: one "%s;%s;%s;%s\r\n" line per entry of the
// action list, in list order.
std::string FormatActions(InputBindings& bindings);

// Writes the bindings to "Actions.cfg" (or `path`): 0, or E_FAIL when the file
// could not be written (the old file is kept; `why`, when given, says why).
int32_t SaveActions(const GameFiles& files, InputBindings& bindings, const std::string& path = "Actions.cfg",
                    std::string* why = nullptr);

// Writes the bindings, then reads the file back. When the write fails the
// bindings in memory are kept as they are, and `why` says why.
int32_t UpdateActions(GameFiles& files, InputBindings& bindings, const std::string& path = "Actions.cfg",
                      std::string* why = nullptr);

// Rebinds the action of that caption to the key name; the flag has no effect.
void SetAction(InputBindings& bindings, const std::string& caption, const std::string& keyName, bool flag);
