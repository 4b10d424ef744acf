#pragma once
// Bitmap fonts and the font manager that lays texts out as one textured quad
// per character.
//
// A font file "Data\Fonts\<name>.fnt" holds logical lines of comma-separated
// fields:
//   texture,<file>        the atlas texture (in Data\Textures)
//   atlas,<w>,<h>         its size in texels
//   lineheight,<px>       the height of every glyph quad and of a line break
//   effect,<fx>           optional, "interface.fx" by default
//   type,<n>              optional material type, 200 by default
//   <code>,<left>,<top>,<width>,<height>,<advance>
//                         one glyph: byte 0..255, its rectangle in texels
//                         and its advance width in pixels
// Codes not listed have no width and an empty rectangle.
#include "PObject.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

// A glyph's rectangle in texture coordinates.
struct GlyphRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

class CPFont : public CPObject {
  public:
    // A font of the state whose records these are.
    explicit CPFont(ObjectRecords& records) : CPObject(records) {}

    size_t GetObjectSize() const override { return sizeof(CPFont); }
    std::string GetTypeName() const override { return "CPFont"; }

    CPObjectRef material;
    std::array<GlyphRect, 256> glyphRects{}; // by byte value
    std::array<float, 256> glyphWidths{};    // pixels, by byte value
    float lineHeight = 0;
};

// A font file as read, before its material is made.
struct FontFileDesc {
    std::string texture;
    float atlasWidth = 0, atlasHeight = 0;
    float lineHeight = 0;
    std::string effect = "interface.fx";
    int32_t materialType = 200;
    std::array<GlyphRect, 256> glyphRects{};
    std::array<float, 256> glyphWidths{};
};

// Reads a font file's text. False, with out unchanged, when a line is not one
// of the forms above, a number is not finite, a code lies outside 0..255, or
// the texture, a positive atlas size or a positive line height is missing;
// *line is then the number of a bad line (from 1), 0 for what is missing.
bool ParseFontFile(const char* text, size_t size, FontFileDesc& out, size_t* line = nullptr);

struct CoreParts;
struct RenderParts;

class CPFontManager {
  public:
    // Its fonts live in the state of `core` and take their materials from
    // the material manager of `render`.
    CPFontManager(CoreParts& core, RenderParts& render) : core_(core), render_(render) {}
    CPFontManager(const CPFontManager&) = delete;
    CPFontManager& operator=(const CPFontManager&) = delete;

    // Lays text out into the text object's mesh in the named font: one quad
    // per byte at absolute pixel positions, each next glyph overlapping the
    // last two pixels of the one before, '^' starting a new line. A text
    // object that is not a plain mesh is left alone (empty reference); an
    // unregistered font leaves the mesh empty; a text stops at 16384 glyphs.
    // Returns the text object's render object.
    CPObjectRef BuildText(const CPObjectRef& textObject, float x, float y, const std::string& fontName,
                          const std::string& text);

    // Reads "Data\Fonts\<name>.fnt" and registers it under name (its
    // material from the material manager, when there is one). False, with
    // the fonts unchanged, when the file is missing or malformed or the name
    // is not a plain file name.
    bool LoadFont(const std::string& name);
    void RegisterFont(const std::string& name, std::unique_ptr<CPFont> font);
    // The font registered under name, or null.
    CPFont* FindFont(const std::string& name) const;

    // The registered fonts by name (a lookup enters nothing).
    std::unordered_map<std::string, std::unique_ptr<CPFont>> fonts;

  private:
    CoreParts& core_;
    RenderParts& render_;
};
