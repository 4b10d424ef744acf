/*
 * Holds the game's key bindings and converts them to and from the text of a bindings file.
 * ReadActions resets the scan-code table, the action map and the action list, then refills them
 * line by line; it skips damaged lines and records their numbers. LoadActions reads the file,
 * calls ReadActions and reports any lines it left out. FormatActions and SaveActions write the
 * action list back in list order. UpdateActions saves and then reloads, so memory ends up matching
 * what the file now holds.
 */
#include "PInputBindings.h"

#include "PCoreParts.h"
#include "PFileRefusals.h"
#include "PFileWriter.h"
#include "PKeyNames.h"
#include "PResourceFile.h"
#include "PStringUtil.h"
#include "PTextFile.h"
#include "PTruncate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace {

// A static empty binding, so the lookups can return a reference that stays valid for codes outside
// a table.
const KeyBinding kEmptyBinding;

// The key code a numeric binding names: an optional sign, then digits only,
// from 0 to 255 (the width of a key code, so that the binding writes back as
// it was read). Nothing for any other text.
std::optional<uint8_t> NumericCode(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // A sign with no digits, or an empty field, is not a code.
    if (i == text.size())
        return std::nullopt;
    int value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // Checked after every digit, so a long run of digits stops at the first value above 255
        // before the int can overflow; "256" fails, "+7" gives 7, and "-0" gives 0 while "-3"
        // fails.
        if (value > UINT8_MAX)
            return std::nullopt;
    }
    if (negative && value != 0)
        return std::nullopt;
    return static_cast<uint8_t>(value);
}

// A field holding the delimiter or a double quote goes in double quotes, with
// each double quote doubled, as the reader's tokenizer expects.
void AppendField(std::string& line, const std::string& field)
{
    // Example: a field holding a"b is written as "a""b", with the quotes around it.
    if (field.find_first_of(";\"") == std::string::npos) {
        line += field;
        return;
    }
    line += '"';
    for (char c : field) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

} // namespace

InputBindings::InputBindings() = default;

InputBindings::~InputBindings() = default;

const KeyBinding& InputBindings::ScanCodeBinding(int code) const
{
    return code >= 0 && code < kScanCodes ? scanCodes_[code] : kEmptyBinding;
}

const KeyBinding& InputBindings::NumericBinding(int code) const
{
    return code >= 0 && code < kNumericCodes ? numericCodes_[code] : kEmptyBinding;
}

const KeyBinding* InputBindings::FindAction(const std::string& actionKey) const
{
    const auto it = actions_.find(actionKey);
    return it == actions_.end() ? nullptr : &it->second;
}

int32_t InputBindings::LoadActions(GameFiles& files, const std::string& path)
{
    CPResourceFile file(files, path, false);
    const int32_t result = file.Load();
    if (result != PD_S_OK)
        return result;
    // Damaged lines are named, every one, and left out; the good lines are
    // read, as the bindings are written back from them.
    std::vector<int32_t> leftOut;
    ReadActions(reinterpret_cast<const char*>(file.GetData()), file.GetSize(), &leftOut);
    if (leftOut.size() == 1) {
        RefuseFileAtLine(files, path,
                         "a line that is not a key binding (four fields, a numeric key from 0 to 255)",
                         static_cast<size_t>(leftOut[0]));
    } else if (!leftOut.empty()) {
        std::string lines;
        // Joins the numbers as a list, e.g. 3, 7 and 9 become "3, 7 and 9"; the report points at
        // the first of them.
        for (size_t i = 0; i < leftOut.size(); ++i)
            lines += (i == 0 ? "" : i + 1 == leftOut.size() ? " and " : ", ") + std::to_string(leftOut[i]);
        RefuseFileAtLine(files, path,
                         std::to_string(leftOut.size()) +
                             " lines that are not key bindings (four fields, a numeric key from 0 to 255), "
                             "left out: lines " +
                             lines,
                         static_cast<size_t>(leftOut[0]));
    }
    // Damaged lines do not fail the load: the good lines are in memory, so the caller gets 0.
    return 0;
}

int32_t InputBindings::ReadActions(const char* text, size_t size, std::vector<int32_t>* leftOut)
{
    if (leftOut)
        leftOut->clear();
    for (KeyBinding& b : scanCodes_)
        b = KeyBinding();
    actions_.clear();
    actionList_.clear();

    int32_t firstDamaged = 0;
    CPTextFile reader(text, size);
    std::string line;
    while (reader.GetLine(line)) {
        CPTokenizer tokens(line, ";", true);
        // Up to five tokens are read so that a fifth field is counted and the line fails the
        // four-field test.
        std::string field[5];
        int fields = 0;
        for (std::string& f : field)
            fields += tokens.NextToken(f) ? 1 : 0;
        // The tokenizer gives no token for an empty last field: a line that
        // ends in a delimiter outside quotes (an even count of them) has one.
        std::string trimmed = line;
        Trim(trimmed);
        // Example: "a;b;c;" gives three tokens plus this empty fourth field; with an odd quote
        // count, the last ";" is taken to sit inside a quoted field and adds nothing.
        if (!trimmed.empty() && trimmed.back() == ';' &&
            std::count(trimmed.begin(), trimmed.end(), '"') % 2 == 0)
            ++fields;
        // Only the exact text "true" marks a numeric binding; any other text in field 4 is read as
        // a key name.
        const bool numeric = field[3] == "true";
        const std::optional<uint8_t> code = numeric ? NumericCode(field[2]) : std::nullopt;
        if (fields != 4 || (numeric && !code)) {
            if (firstDamaged == 0)
                firstDamaged = reader.GetLineNumber();
            if (leftOut)
                leftOut->push_back(reader.GetLineNumber());
            continue;
        }

        if (numeric) {
            // Numeric codes 128 to 255 pass NumericCode but have no slot in the 128-entry numeric
            // table, so they live only in the action map.
            if (*code < kNumericCodes)
                numericCodes_[*code] = {*code, std::string(), field[0], true, true};
            // For a repeated action key, the later line replaces the earlier binding in the map.
            actions_[field[0]] = {*code, field[2], field[1], true, true};
        } else {
            const int found = KeyNameTable::Find(field[2]);
            // A key name missing from the key-name table is bound to scan code 0.
            const uint8_t scan = static_cast<uint8_t>(found < 0 ? 0 : found);
            scanCodes_[scan] = {scan, field[2], field[0], true, false};
            actions_[field[0]] = {scan, field[2], field[1], true, false};
        }
        actionList_.push_back(field[0]);
    }
    return firstDamaged;
}

KeyBinding* InputBindings::FirstAction(bool (*match)(const KeyBinding&, const std::string&),
                                       const std::string& value)
{
    // Walking the list rather than the map makes "first" mean first in file order; a listed key
    // with no map entry is skipped.
    for (const std::string& key : actionList_) {
        const auto it = actions_.find(key);
        if (it != actions_.end() && match(it->second, value))
            return &it->second;
    }
    return nullptr;
}

void InputBindings::SetAction(const std::string& actionName, const std::string& keyName)
{
    // The key is first taken away from whichever action holds it, and only then given to the
    // target; if the target itself held the key, it gets it back in the second step.
    if (KeyBinding* holder = FirstAction(
            [](const KeyBinding& b, const std::string& key) { return b.keyText == key; }, keyName)) {
        holder->code = 0;
        holder->keyText = std::string(KeyNameTable::Name(0));
        holder->set = true;
        holder->numeric = false;
    }
    KeyBinding* target = FirstAction(
        [](const KeyBinding& b, const std::string& name) { return b.nameText == name; }, actionName);
    const int code = KeyNameTable::Find(keyName);
    // If no action has that caption, or the key name is unknown, the call stops after the
    // unbinding.
    if (target && code >= 0) {
        target->keyText = keyName;
        target->code = static_cast<uint8_t>(code);
        // A key name is not a number: the binding must read back as this key.
        target->numeric = false;
    }
}

void InputBindings::GetMousePosition(int32_t& x, int32_t& y) const
{
    x = TruncateOrZero(mouseX_);
    y = TruncateOrZero(mouseY_);
}

void InputBindings::SetMousePosition(float x, float y)
{
    mouseX_ = x;
    mouseY_ = y;
}

std::string FormatActions(InputBindings& bindings)
{
    std::string out;
    for (const std::string& key : bindings.ActionList()) {
        const KeyBinding& b = bindings.Action(key);
        AppendField(out, key);
        out += ';';
        AppendField(out, b.nameText);
        out += ';';
        // A numeric binding is written from its code, not from the text read in, so "+7" comes
        // back as "7".
        AppendField(out, b.numeric ? std::to_string(b.code) : b.keyText);
        out += b.numeric ? ";true\r\n" : ";false\r\n";
    }
    return out;
}

int32_t SaveActions(const GameFiles& files, InputBindings& bindings, const std::string& path,
                    std::string* why)
{
    CPFileWriter writer(files, path, false);
    const std::string text = FormatActions(bindings);
    writer.Write(text.data(), text.size());
    const int32_t saved = writer.Save();
    // The writer's error text is passed out whether or not the save succeeded.
    if (why)
        *why = writer.GetError();
    return saved;
}

int32_t UpdateActions(GameFiles& files, InputBindings& bindings, const std::string& path, std::string* why)
{
    const int32_t saved = SaveActions(files, bindings, path, why);
    if (saved != PD_S_OK)
        return saved;
    // Reloading replaces the bindings in memory with what was just written, and its result becomes
    // the caller's result.
    return bindings.LoadActions(files, path);
}

void SetAction(InputBindings& bindings, const std::string& caption, const std::string& keyName, bool)
{
    bindings.SetAction(caption, keyName);
}
