#include "PInputBindings.h"

#include "PFileRefusals.h"
#include "PFileWriter.h"
#include "PKeyNames.h"
#include "PResourceFile.h"
#include "PStringUtil.h"
#include "PTextFile.h"

#include <cmath>
#include <cstdint>

namespace {

InputBindings* g_InputBindings = nullptr;

const KeyBinding kEmptyBinding;

// Leading blanks, an optional sign, then digits up to the first non-digit; 0
// without digits. Values beyond the int range stop growing.
int64_t ParseCode(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < (int64_t{1} << 40))
            value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// A field holding the delimiter or a double quote goes in double quotes, with
// each double quote doubled, as the reader's tokenizer expects.
void AppendField(std::string& line, const std::string& field)
{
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

int32_t TruncateToInt(float v)
{
    if (!std::isfinite(v) || v < -2147483648.0f || v >= 2147483648.0f)
        return 0;
    return static_cast<int32_t>(v);
}

} // namespace

InputBindings::InputBindings() = default;

int32_t InputBindings::FirstDamagedLine(const char* text, size_t size)
{
    CPTextFile reader(text, size);
    std::string line;
    while (reader.GetLine(line)) {
        CPTokenizer tokens(line, ";", true);
        std::string field[4];
        int fields = 0;
        for (std::string& f : field)
            fields += tokens.NextToken(f) ? 1 : 0;
        if (fields < 4 || (field[3] == "true" && !IsWholeNumber(field[2])))
            return reader.GetLineNumber();
    }
    return 0;
}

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

int32_t InputBindings::LoadActions(const std::string& path)
{
    CPResourceFile file(path, false);
    const int32_t result = file.Load();
    if (result != PD_S_OK)
        return result;
    // A damaged line is named and still read as far as it goes (missing
    // fields empty): the bindings are written back from what was read, and
    // the good lines must not be lost with it.
    if (const int32_t bad = FirstDamagedLine(reinterpret_cast<const char*>(file.GetData()), file.GetSize()))
        RefuseFileAtLine(path, "a line that is not a key binding of four fields", static_cast<size_t>(bad));
    ReadActions(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    return 0;
}

void InputBindings::ReadActions(const char* text, size_t size)
{
    for (KeyBinding& b : scanCodes_)
        b = KeyBinding();
    actions_.clear();
    actionList_.clear();

    CPTextFile reader(text, size);
    std::string line;
    while (reader.GetLine(line)) {
        CPTokenizer tokens(line, ";", true);
        std::string field[4];
        for (std::string& f : field)
            tokens.NextToken(f);

        if (field[3] == "true") {
            const int64_t code = ParseCode(field[2]);
            if (code >= 0 && code < kNumericCodes)
                numericCodes_[code] = {static_cast<uint8_t>(code), std::string(), field[0], true, true};
            actions_[field[0]] = {static_cast<uint8_t>(code), field[2], field[1], true, true};
        } else {
            const int found = KeyNameTable::Find(field[2]);
            const uint8_t code = static_cast<uint8_t>(found < 0 ? 0 : found);
            scanCodes_[code] = {code, field[2], field[0], true, false};
            actions_[field[0]] = {code, field[2], field[1], true, false};
        }
        actionList_.push_back(field[0]);
    }
}

KeyBinding* InputBindings::FirstAction(bool (*match)(const KeyBinding&, const std::string&),
                                       const std::string& value)
{
    for (const std::string& key : actionList_) {
        const auto it = actions_.find(key);
        if (it != actions_.end() && match(it->second, value))
            return &it->second;
    }
    return nullptr;
}

void InputBindings::SetAction(const std::string& actionName, const std::string& keyName)
{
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
    if (target && code >= 0) {
        target->keyText = keyName;
        target->code = static_cast<uint8_t>(code);
        // A key name is not a number: the binding must read back as this key.
        target->numeric = false;
    }
}

void InputBindings::GetMousePosition(int32_t& x, int32_t& y) const
{
    x = TruncateToInt(mouseX_);
    y = TruncateToInt(mouseY_);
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
        AppendField(out, b.numeric ? std::to_string(b.code) : b.keyText);
        out += b.numeric ? ";true\r\n" : ";false\r\n";
    }
    return out;
}

int32_t SaveActions(InputBindings& bindings, const std::string& path)
{
    CPFileWriter writer(path, false);
    const std::string text = FormatActions(bindings);
    writer.Write(text.data(), text.size());
    return writer.Save();
}

int32_t UpdateActions(InputBindings& bindings, const std::string& path)
{
    const int32_t saved = SaveActions(bindings, path);
    if (saved != PD_S_OK)
        return saved;
    return bindings.LoadActions(path);
}

void SetAction(InputBindings& bindings, const std::string& caption, const std::string& keyName, bool)
{
    bindings.SetAction(caption, keyName);
}

InputBindings* GetInputBindings()
{
    return g_InputBindings;
}

InputBindings* CreateInputBindings()
{
    if (!g_InputBindings)
        g_InputBindings = new InputBindings;
    return g_InputBindings;
}

void DestroyInputBindings()
{
    delete g_InputBindings;
    g_InputBindings = nullptr;
}
