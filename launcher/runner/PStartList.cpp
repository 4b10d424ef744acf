/*
 * Parses the start list into a StartList. CPTextFile yields headings and lines, SectionOf maps a
 * heading case-insensitively to a section, and ReadLineInto checks each line's comma fields for
 * that section and appends the entry. The list is built locally and assigned to out only once
 * every line has passed, with input entries then put in frame order. LoadStartList first checks
 * that the resolved path stays inside the game root, then loads and parses, recording a refusal at
 * any stop.
 */
#include "PStartList.h"

#include "PHostPath.h"

#include "PFileRefusals.h"

#include "PResourceFile.h"
#include "PStringUtil.h"
#include "PTextFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

enum class Section { kNone, kPacks, kFonts, kSounds, kScripts, kInput };

// Lowercases a copy before comparing, so [Packs] or [INPUT] match; anything else gives kNone,
// which the caller reports as an unknown section.
Section SectionOf(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "packs")
        return Section::kPacks;
    if (name == "fonts")
        return Section::kFonts;
    if (name == "sounds")
        return Section::kSounds;
    if (name == "scripts")
        return Section::kScripts;
    if (name == "input")
        return Section::kInput;
    return Section::kNone;
}

// An engine path that stays inside the game folder.
bool IsInsidePath(const std::string& path)
{
    // Rejects an empty path, one longer than 255, a leading slash or backslash, control
    // characters, ':' and '"'.
    if (path.empty() || path.size() > 255 || path[0] == '\\' || path[0] == '/')
        return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == ':' || c == '"')
            return false;
    // Any "..", even inside a name such as a..b, is refused.
    return path.find("..") == std::string::npos;
}

// A plain name: no folder, no drive, no "..".
bool IsPlain(const std::string& name)
{
    return IsInsidePath(name) && name.find_first_of("/\\") == std::string::npos &&
           name.find(',') == std::string::npos;
}

// Bounds are inclusive: ParseInt("2", 0, 2, v) passes and "3" fails; out is set only on success.
bool ParseInt(const std::string& text, int32_t low, int32_t high, int32_t& out)
{
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || p != end || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool ParseCoordinate(const std::string& text, float& out)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    // Coordinates must be finite and within ±100000.
    if (ec != std::errc() || p != end || !std::isfinite(value) || std::fabs(value) > 100000.0)
        return false;
    out = static_cast<float>(value);
    return true;
}

// Splits at commas, each field trimmed; a trailing empty field counts.
std::vector<std::string> Fields(const std::string& line)
{
    // Each comma adds a field: "a, b ," yields a, b and an empty field, and an empty line yields
    // one empty field.
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t at = line.find(',', from);
        std::string field = line.substr(from, at == std::string::npos ? std::string::npos : at - from);
        Trim(field);
        out.push_back(std::move(field));
        if (at == std::string::npos)
            return out;
        from = at + 1;
    }
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> out;
    size_t i = 0;
    // Runs of spaces or tabs separate words and no empty word is kept, so a blank categories field
    // gives no categories.
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t')
            ++j;
        if (j > i)
            out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// One line of a section into the list; the reason on failure.
bool ReadLineInto(Section section, const std::string& line, StartList& list, std::string& why)
{
    const std::vector<std::string> f = Fields(line);
    switch (section) {
    case Section::kNone:
        why = "a line before the first section";
        return false;
    case Section::kPacks:
        if (f.size() != 1 || !IsInsidePath(f[0])) {
            why = "a pack is one path inside the game folder";
            return false;
        }
        list.packs.push_back(f[0]);
        return true;
    case Section::kFonts:
        if (f.size() != 1 || !IsPlain(f[0])) {
            why = "a font is one plain name";
            return false;
        }
        list.fonts.push_back(f[0]);
        return true;
    case Section::kSounds: {
        int32_t mode = 0;
        if (f.size() != 2 || !IsPlain(f[0]) || !ParseInt(f[1], 0, 1, mode)) {
            why = "a sound is name,mode with mode 0 or 1";
            return false;
        }
        list.sounds.push_back({f[0], mode});
        return true;
    }
    case Section::kScripts: {
        if (f.size() != 3 || !IsPlain(f[0]) || !IsInsidePath(f[2])) {
            why = "a script is name,categories,chunk";
            return false;
        }
        // Script names must be unique; the other sections accept repeats.
        for (const StartScript& s : list.scripts)
            if (s.name == f[0]) {
                why = "the script " + f[0] + " is listed twice";
                return false;
            }
        list.scripts.push_back({f[0], Words(f[1]), f[2]});
        return true;
    }
    case Section::kInput: {
        StartInput in;
        // Every input line starts with a frame from 0 to 100000000. The kind then fixes the field
        // count: move takes 4, key takes 3, and press or release takes 2, or 3 with a button from
        // 0 to 2. Without a button, value stays 0.
        if (f.size() < 2 || !ParseInt(f[0], 0, 100000000, in.frame)) {
            why = "an input line starts with its frame";
            return false;
        }
        const std::string& kind = f[1];
        bool ok = false;
        if (kind == "move") {
            in.kind = StartInput::kMove;
            ok = f.size() == 4 && ParseCoordinate(f[2], in.x) && ParseCoordinate(f[3], in.y);
        } else if (kind == "press" || kind == "release") {
            in.kind = kind == "press" ? StartInput::kPress : StartInput::kRelease;
            ok = f.size() == 2 || (f.size() == 3 && ParseInt(f[2], 0, 2, in.value));
        } else if (kind == "key") {
            in.kind = StartInput::kKey;
            ok = f.size() == 3 && ParseInt(f[2], 0, 255, in.value);
        }
        if (!ok) {
            why = "input is frame,move,x,y or frame,press|release[,button] or frame,key,code";
            return false;
        }
        list.input.push_back(in);
        return true;
    }
    }
    // Reached only for a section value outside the enum's named cases.
    return false;
}

} // namespace

bool ParseStartList(const char* text, size_t size, StartList& out, TextStop& stop)
{
    // A closing line feed, so that every line read ends at a counted one.
    std::string buffer(text ? text : "", text ? size : 0);
    buffer += '\n';
    CPTextFile file(buffer.data(), buffer.size());
    // An empty text has no line to fail, so it yields an empty list and true.
    StartList list;
    Section section = Section::kNone;
    while (file.ReadLine()) {
        const std::string& line = file.GetCurrentLine();
        const int32_t number = std::max<int32_t>(1, file.GetLineFeedCount());
        std::string why;
        // An unknown heading falls through to the stop with its reason; a known one only switches
        // section, so a section may appear more than once.
        if (file.GetLineKind() == 0) {
            section = SectionOf(line);
            if (section != Section::kNone)
                continue;
            why = "unknown section [" + line + "]";
        } else if (ReadLineInto(section, line, list, why)) {
            continue;
        }
        stop.Note(why + ": " + line, number);
        return false;
    }
    // The stable sort keeps lines of the same frame in file order.
    std::stable_sort(list.input.begin(), list.input.end(),
                     [](const StartInput& a, const StartInput& b) { return a.frame < b.frame; });
    out = std::move(list);
    return true;
}

bool LoadStartList(GameFiles& files, const std::string& path, StartList& out, std::string* error)
{
    // Resolved before anything is read: a link on the way may lead out.
    if (!StaysInsideHostRoot(files, path)) {
        const std::string why = "a path that leads outside the game folder";
        RefuseFile(files, path, why);
        if (error)
            *error = path + ": " + why;
        return false;
    }
    CPResourceFile file(files, path, false);
    // Unlike the shop file, a missing or unreadable start list is an error.
    if (file.Load() < 0) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    TextStop stop;
    if (ParseStartList(reinterpret_cast<const char*>(file.GetData()), file.GetSize(), out, stop))
        return true;
    RefuseFileWhereStopped(files, path, stop);
    if (error)
        *error = path + " line " + std::to_string(stop.line) + ": " + stop.why;
    return false;
}
