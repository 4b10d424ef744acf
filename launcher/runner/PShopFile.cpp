/*
 * Reads the shop text into the game data. Lines come from CPTextFile: a heading picks one of the
 * catalogue sections in kSections, and each item line is split and checked against that section's
 * layout string before it joins a local catalogue. Preset lines are only collected while reading
 * and are checked once all catalogues are complete, since a preset may name an item listed further
 * down. Nothing reaches GameData until every line and preset has passed, so a failure leaves it as
 * it was. LoadShopFile adds file loading, refusal bookkeeping and an error text.
 */
#include "PShopFile.h"

#include "PFileRefusals.h"

#include "PResourceFile.h"
#include "PTextFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string_view>

namespace {

// Ties a heading's text to the GameData member it fills and to a layout string whose length is the
// item's count of numbers; 'f' marks a float and any other character an int.
struct Section {
    const char* name;
    Catalogue GameData::*catalogue;
    const char* layout;
};
// A section's position here is also its index into the read array of ParseShopFile and Of, so both
// uses rely on this single order.
constexpr std::array<Section, 7> kSections = {{
    {"weapons", &GameData::weapons, ItemLayout::kWeapon},
    {"mines", &GameData::mines, ItemLayout::kMine},
    {"superweapons", &GameData::superWeapons, ItemLayout::kSuperWeapon},
    {"bumpers", &GameData::bumpers, ItemLayout::kPart},
    {"equipment", &GameData::equipment, ItemLayout::kPart},
    {"armour", &GameData::armour, ItemLayout::kPart},
    {"engines", &GameData::engines, ItemLayout::kEngine},
}};

// Only a whole-text decimal int passes: "12" does, while " 12", "12a", "+12" or a value beyond
// int32_t fails.
bool ParseInt(const std::string& text, int32_t& out)
{
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end;
}

// Parses into a double first, then rejects non-finite results such as "inf" or "nan" and
// magnitudes above 1e9, so the cast to float stays in range; out changes only on success.
bool ParseFloat(const std::string& text, float& out)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || p != end || !std::isfinite(value) || std::fabs(value) > 1e9)
        return false;
    out = static_cast<float>(value);
    return true;
}

// An item has five fixed fields plus one per layout character: with a layout of "iif", eight
// fields read as name, textId, cost, int, int, float, secondTextId, level. Name and textId must be
// non-empty, secondTextId may be empty, and name and item may be partly filled when false comes
// back.
bool ReadItem(const std::vector<std::string>& f, const char* layout, std::string& name, ItemRecord& item)
{
    const size_t numbers = std::char_traits<char>::length(layout);
    if (f.size() != numbers + 5 || f[0].empty() || f[1].empty())
        return false;
    name = f[0];
    item.textId = f[1];
    if (!ParseInt(f[2], item.cost))
        return false;
    for (size_t k = 0; k < numbers; ++k) {
        ItemNumber n;
        n.isFloat = layout[k] == 'f';
        if (!(n.isFloat ? ParseFloat(f[3 + k], n.f) : ParseInt(f[3 + k], n.i)))
            return false;
        item.numbers.push_back(n);
    }
    item.secondTextId = f[3 + numbers];
    return ParseInt(f[4 + numbers], item.level);
}

// Fields between commas, empty ones kept (an empty slot ends a line).
std::vector<std::string> SplitFields(const std::string& line)
{
    // Starts with one empty field, so an empty line gives one empty field and "a," gives "a" and
    // an empty one; nothing is trimmed, and a line always yields one field more than it has
    // commas.
    std::vector<std::string> out(1);
    for (const char c : line) {
        if (c == ',')
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

// The catalogue of a section name.
const Catalogue& Of(const std::array<Catalogue, kSections.size()>& read, std::string_view section)
{
    // Every section name ReadPreset passes is among kSections, so the abort is not reached from
    // there.
    for (size_t k = 0; k < kSections.size(); ++k)
        if (section == kSections[k].name)
            return read[k];
    std::abort();
}

// A preset's fields in the order of the script's car info. An empty slot is
// empty; every other names an item of its catalogue.
bool ReadPreset(const std::vector<std::string>& f, const std::array<Catalogue, kSections.size()>& read,
                CarInfo& car, std::string& why)
{
    // Eleven slots in preset field order: each pairs a CarInfo member with the catalogue that must
    // hold its item, except the null slot at index 9, which takes the super weapon count.
    const std::pair<std::string*, const char*> slots[] = {{&car.weapon[0], "weapons"},
                                                          {&car.weapon[1], "weapons"},
                                                          {&car.weapon[2], "weapons"},
                                                          {&car.equipment[0], "equipment"},
                                                          {&car.equipment[1], "equipment"},
                                                          {&car.bumper, "bumpers"},
                                                          {&car.engine, "engines"},
                                                          {&car.armour, "armour"},
                                                          {&car.superWeapon, "superweapons"},
                                                          {nullptr, nullptr}, // the super weapon count
                                                          {&car.mine, "mines"}};
    if (f.size() != std::size(slots)) {
        why = "a preset is "
              "weapon,weapon,weapon,equipment,equipment,bumper,engine,armour,superweapon,count,mine";
        return false;
    }
    // Each field is stored in car before it is checked, so car is partly filled on failure; an
    // empty field passes without a lookup. For example "gun,,,,,,,,,0," sets weapon[0] to gun, a
    // count of 0, and needs gun among the weapons.
    for (size_t k = 0; k < f.size(); ++k) {
        const auto [slot, section] = slots[k];
        if (!slot) {
            if (!ParseInt(f[k], car.superWeaponCount) || car.superWeaponCount < 0) {
                why = "a preset's super weapon count is a whole number from 0";
                return false;
            }
        } else if (*slot = f[k]; !slot->empty() && !Of(read, section).Find(*slot)) {
            why = "the preset names " + *slot + ", which is not among the " + section;
            return false;
        }
    }
    return true;
}

} // namespace

bool ParseShopFile(const char* text, size_t size, GameData& data, TextStop& stop)
{
    // A closing line feed, so that every line read ends at a counted one.
    std::string buffer(text ? text : "", text ? size : 0);
    buffer += '\n';
    CPTextFile file(buffer.data(), buffer.size());
    // Catalogues are built here in kSections order and moved into data only at the end, so a
    // failing line leaves data's catalogues untouched.
    std::array<Catalogue, kSections.size()> read;
    // Presets name items of any catalogue: they are checked once all are read.
    std::vector<std::pair<int32_t, std::string>> presetLines;
    // presets is true under a [presets] heading; section is null there and before any heading, and
    // index is section's position in kSections.
    bool presets = false;
    bool headed = false; // a section began
    const Section* section = nullptr;
    size_t index = 0;
    while (file.ReadLine()) {
        const std::string line = file.GetCurrentLine();
        // Line numbers handed to stop are at least 1.
        const int32_t number = std::max<int32_t>(1, file.GetLineFeedCount());
        auto fail = [&](const std::string& why) {
            stop.Note(why + ": " + line, number);
            return false;
        };
        // Kind 0 lines are headings. Any catalogue heading ends a [presets] section, and a
        // repeated heading adds to the catalogue already read under it.
        if (file.GetLineKind() == 0) {
            headed = true;
            presets = line == "presets";
            if (presets) {
                section = nullptr;
                continue;
            }
            const auto it = std::find_if(kSections.begin(), kSections.end(),
                                         [&](const Section& s) { return line == s.name; });
            if (it == kSections.end())
                return fail("unknown catalogue");
            section = &*it;
            index = static_cast<size_t>(it - kSections.begin());
            continue;
        }
        // Kept with their line numbers so that errors found after the loop still point at the
        // right line.
        if (presets) {
            presetLines.emplace_back(number, line);
            continue;
        }
        if (!section)
            return fail("an item before the first catalogue");
        std::string name;
        ItemRecord item;
        if (!ReadItem(SplitTokens(line, ",", true), section->layout, name, item))
            return fail(std::string("an item of ") + section->name + " is name,text,cost," +
                        std::to_string(std::char_traits<char>::length(section->layout)) +
                        " numbers,text,level");
        // Names are unique within one catalogue, counted across repeated headings of it; the same
        // name in two different catalogues is allowed.
        if (read[index].Find(name))
            return fail("the item " + name + " is listed twice");
        read[index].Add(name, item);
    }
    // A list of no section at all (an empty file) is no shop.
    if (!headed) {
        stop.Note("no section: a shop lists its catalogues under [weapons] and the like", 0);
        return false;
    }
    std::vector<CarInfo> carPresets;
    // Presets are checked in file order against the complete catalogues; the first bad one stops
    // everything before data changes.
    for (const auto& [number, line] : presetLines) {
        CarInfo car;
        std::string why;
        if (!ReadPreset(SplitFields(line), read, car, why)) {
            stop.Note(why + ": " + line, number);
            return false;
        }
        carPresets.push_back(std::move(car));
    }
    // Every catalogue is replaced, so one whose heading the file lacks becomes the
    // default-constructed catalogue read[k] started as.
    for (size_t k = 0; k < kSections.size(); ++k)
        data.*(kSections[k].catalogue) = std::move(read[k]);
    // Presets are replaced only when the file listed at least one; an empty or absent [presets]
    // keeps the previous ones.
    if (!presetLines.empty())
        data.carPresets = std::move(carPresets);
    return true;
}

bool LoadShopFile(GameFiles& files, const std::string& path, GameData& data, std::string* error)
{
    CPResourceFile file(files, path, false);
    // A failed load is either a missing file, which keeps data as it was and counts as success, or
    // one IsFileRefused reports, which fails.
    if (file.Load() < 0) {
        // Missing, the shop is left as it is; something there that is no
        // readable file (named by the reader) stops the start as damage does.
        if (!IsFileRefused(files, path))
            return true;
        if (error)
            *error = path + ": not a readable file";
        return false;
    }
    // A text holding a zero byte is stopped before any parsing.
    if (RefuseZeroByte(files, path, file.GetData(), file.GetSize())) {
        if (error)
            *error = path + ": a zero byte, which a text file does not hold";
        return false;
    }
    TextStop stop;
    if (ParseShopFile(reinterpret_cast<const char*>(file.GetData()), file.GetSize(), data, stop))
        return true;
    // The stop is recorded as a refusal of this file; the error names the line unless stop.line is
    // 0, the case of a text with no section.
    RefuseFileWhereStopped(files, path, stop);
    if (error)
        *error = path + (stop.line ? " line " + std::to_string(stop.line) : std::string()) + ": " + stop.why;
    return false;
}
