#pragma once
// A bitmap font built in code: every glyph 10 pixels wide on a 256 x 256
// atlas, 16 x 16 texels per cell, cell c at column c % 16, row c / 16; lines
// 16 pixels high. No material: a caller that draws gives it one.
#include "PFont.h"

#include <memory>

inline std::unique_ptr<CPFont> MakeGridFont(ObjectRecords& records)
{
    auto font = std::make_unique<CPFont>(records);
    for (int c = 0; c < 256; ++c) {
        const float left = static_cast<float>(c % 16) / 16.0f;
        const float top = static_cast<float>(c / 16) / 16.0f;
        font->glyphRects[static_cast<size_t>(c)] = {left, top, left + 1.0f / 16.0f, top + 1.0f / 16.0f};
        font->glyphWidths[static_cast<size_t>(c)] = 10.0f;
    }
    font->lineHeight = 16.0f;
    return font;
}
