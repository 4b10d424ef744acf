/*
 * Builds a compile-time table from scan code to display name and answers lookups both ways. The
 * named list is spread once, in a constant expression, over an array of kCount slots. Name is then
 * a bounds check plus an index, and Find is a linear search over the same array, so both see one
 * fixed table.
 */
#include "PKeyNames.h"

#include <array>

namespace {

struct NamedKey {
    int code;
    std::string_view name;
};

// Codes missing here, such as 0x00 and 0x54 to 0x56, keep the undefined name. Each code indexes
// the table directly, so it must be below kCount. If a code were listed twice, the later name
// would overwrite the earlier.
constexpr NamedKey kNamedKeys[] = {
    {0x01, "Esc"},        {0x02, "1"},         {0x03, "2"},
    {0x04, "3"},          {0x05, "4"},         {0x06, "5"},
    {0x07, "6"},          {0x08, "7"},         {0x09, "8"},
    {0x0A, "9"},          {0x0B, "0"},         {0x0C, "-"},
    {0x0D, "="},          {0x0E, "Backspace"}, {0x0F, "Tab"},
    {0x10, "Q"},          {0x11, "W"},         {0x12, "E"},
    {0x13, "R"},          {0x14, "T"},         {0x15, "Y"},
    {0x16, "U"},          {0x17, "I"},         {0x18, "O"},
    {0x19, "P"},          {0x1A, "["},         {0x1B, "]"},
    {0x1C, "Enter"},      {0x1D, "LCtrl"},     {0x1E, "A"},
    {0x1F, "S"},          {0x20, "D"},         {0x21, "F"},
    {0x22, "G"},          {0x23, "H"},         {0x24, "J"},
    {0x25, "K"},          {0x26, "L"},         {0x27, ";"},
    {0x28, "'"},          {0x29, "`"},         {0x2A, "LShift"},
    {0x2B, "\\"},         {0x2C, "Z"},         {0x2D, "X"},
    {0x2E, "C"},          {0x2F, "V"},         {0x30, "B"},
    {0x31, "N"},          {0x32, "M"},         {0x33, ","},
    {0x34, "."},          {0x35, "/"},         {0x36, "RShift"},
    {0x37, "*"},          {0x38, "LAlt"},      {0x39, "Space"},
    {0x3A, "CapsLock"},   {0x3B, "F1"},        {0x3C, "F2"},
    {0x3D, "F3"},         {0x3E, "F4"},        {0x3F, "F5"},
    {0x40, "F6"},         {0x41, "F7"},        {0x42, "F8"},
    {0x43, "F9"},         {0x44, "F10"},       {0x45, "NumLock"},
    {0x46, "ScrollLock"}, {0x47, "NumPad 7"},  {0x48, "NumPad 8"},
    {0x49, "NumPad 9"},   {0x4A, "NumPad -"},  {0x4B, "NumPad 4"},
    {0x4C, "NumPad 5"},   {0x4D, "NumPad 6"},  {0x4E, "NumPad +"},
    {0x4F, "NumPad 1"},   {0x50, "NumPad 2"},  {0x51, "NumPad 3"},
    {0x52, "NumPad 0"},   {0x53, "NumPad ."},  {0x57, "F11"},
    {0x58, "F12"},        {0x64, "F13"},       {0x65, "F14"},
    {0x66, "F15"},        {0x70, "Kana"},      {0x79, "Convert"},
    {0x7B, "NoConvert"},  {0x7D, "Yen"},       {0x8D, "Numpad ="},
    {0x90, "CircumFlex"}, {0x91, "@"},         {0x92, ":"},
    {0x93, "_"},          {0x94, "Kanji"},     {0x95, "Stop"},
    {0x96, "Ax"},         {0x97, "Unlabeled"}, {0x9C, "NumPad Enter"},
    {0x9D, "RCtrl"},      {0xB3, "Numpad ,"},  {0xB5, "Numpad /"},
    {0xB7, "SysRq"},      {0xB8, "RAlt"},      {0xC5, "Pause"},
    {0xC7, "Home"},       {0xC8, "Up"},        {0xC9, "PgUp"},
    {0xCB, "Left"},       {0xCD, "Right"},     {0xCF, "End"},
    {0xD0, "Down"},       {0xD1, "PgDn"},      {0xD2, "Ins"},
    {0xD3, "Del"},
};

// Every slot first reads kUndefined, then each listed code overwrites its own slot, so gaps in the
// list stay named.
constexpr std::array<std::string_view, KeyNameTable::kCount> MakeTable()
{
    std::array<std::string_view, KeyNameTable::kCount> t{};
    for (auto& name : t)
        name = KeyNameTable::kUndefined;
    for (const NamedKey& k : kNamedKeys)
        t[static_cast<size_t>(k.code)] = k.name;
    return t;
}

constexpr std::array<std::string_view, KeyNameTable::kCount> kTable = MakeTable();

} // namespace

namespace KeyNameTable {

std::string_view Name(int code)
{
    // 212 (0xD4) or -1 give an empty view, which differs from "undefined key" returned for unnamed
    // codes inside the range.
    if (code < 0 || code >= kCount)
        return std::string_view();
    return kTable[static_cast<size_t>(code)];
}

int Find(std::string_view name)
{
    // Scans upward from code 0, so the lowest matching code wins: "undefined key" stops at slot 0
    // before other unnamed slots, and "A" gives 0x1E.
    for (int code = 0; code < kCount; ++code) {
        if (kTable[static_cast<size_t>(code)] == name)
            return code;
    }
    return -1;
}

} // namespace KeyNameTable
