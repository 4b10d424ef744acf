/*
 * Reads bitmap font files into a description, turns each into a CPFont registered by name in the
 * manager, and lays strings out as quads in a text object's mesh. ParseFontFile checks every line
 * and converts glyph rectangles from texels to texture coordinates only after the whole text is
 * read, so the atlas line may come after the glyph lines. LoadFont runs the parser on a resource
 * file, makes the material and registers the font. BuildText looks the font up by name in the same
 * map and rewrites the mesh's vertex, index and source vertex lists.
 */
#include "PFont.h"

#include "PFileRefusals.h"
#include "PGameObject.h"
#include "PInterfaceCommon.h"
#include "PRenderObject.h"
#include "PResourceFile.h"
#include "PResourceManagers.h"
#include "PStringUtil.h"
#include "PTextFile.h"

#include <cmath>

namespace {

// Empty or non-numeric text is refused before parsing. When the parsed value is not finite, out
// still holds it, but the caller only ever writes into a local description.
bool FiniteNumber(const std::string& text, float& out)
{
    if (text.empty() || !IsNumber(text))
        return false;
    out = ParseFloat(text);
    return std::isfinite(out);
}

} // namespace

bool ParseFontFile(const char* text, size_t size, FontFileDesc& out, size_t* badLine)
{
    FontFileDesc font;
    CPTextFile file(text, size);
    // A bad line reports the line-feed count, raised to at least 1 so it never reads as 0. Zero is
    // kept for the missing-field case, where no single line is at fault.
    auto fail = [&](bool atLine) {
        if (badLine)
            *badLine = atLine ? static_cast<size_t>(std::max<int32_t>(1, file.GetLineFeedCount())) : 0;
        return false;
    };
    std::string line;
    while (file.GetLine(line)) {
        // Each form is matched on its key and its exact field count. For example "texture,a,b" has
        // three fields, so it is not a texture line; its key is not an integer either, so the file
        // is refused.
        const std::vector<std::string> fields = SplitFields(line, ",", true);
        const std::string& key = FieldAt(fields, 0);
        if (key == "texture" && fields.size() == 2) {
            font.texture = fields[1];
        } else if (key == "atlas" && fields.size() == 3) {
            if (!FiniteNumber(fields[1], font.atlasWidth) || !FiniteNumber(fields[2], font.atlasHeight))
                return fail(true);
        } else if (key == "lineheight" && fields.size() == 2) {
            if (!FiniteNumber(fields[1], font.lineHeight))
                return fail(true);
        } else if (key == "effect" && fields.size() == 2) {
            font.effect = fields[1];
        } else if (key == "type" && fields.size() == 2 && !fields[1].empty() && IsInteger(fields[1])) {
            font.materialType = ParseInt(fields[1]);
        } else if (fields.size() == 6 && !key.empty() && IsInteger(key)) {
            const int32_t code = ParseInt(key);
            float n[5];
            for (int i = 0; i < 5; ++i)
                if (!FiniteNumber(fields[i + 1], n[i]))
                    return fail(true);
            // The range is checked only after all five numbers parse, so either failure reports
            // the same line.
            if (code < 0 || code > 255)
                return fail(true);
            // Texels to texture coordinates once the atlas size is known.
            font.glyphRects[code] = {n[0], n[1], n[0] + n[2], n[1] + n[3]};
            // For example, "65,10,20,8,12,9" stores the rectangle 10,20 to 18,32 in texels, with
            // an advance of 9 pixels.
            font.glyphWidths[code] = n[4];
        } else {
            return fail(true);
        }
    }
    // The checks run after the last line, so the lines may come in any order. Missing values are
    // still at their zero defaults and fail the positive test.
    if (font.texture.empty() || !(font.atlasWidth > 0) || !(font.atlasHeight > 0) || !(font.lineHeight > 0))
        return fail(false);
    // All 256 entries are divided; unlisted codes stay all zero. On a 256 by 256 atlas, the
    // rectangle 10,20,18,32 becomes left 0.0390625, top 0.078125, right 0.0703125 and bottom
    // 0.125.
    for (GlyphRect& r : font.glyphRects) {
        r.left /= font.atlasWidth;
        r.right /= font.atlasWidth;
        r.top /= font.atlasHeight;
        r.bottom /= font.atlasHeight;
    }
    // out is written only here, so any failure leaves it as it was.
    out = std::move(font);
    return true;
}

CPObjectRef CPFontManager::BuildText(const CPObjectRef& textObject, float x, float y,
                                     const std::string& fontName, const std::string& text)
{
    auto* object = textObject.GetAs<CPGameObject>();
    // The mesh is only touched once both checks pass; otherwise nothing changes and an empty
    // reference comes back.
    if (!object || object->GetRenderType() != kRenderMesh)
        return {};
    auto* mesh = dynamic_cast<CPRenderObject*>(object->GetRenderObject());
    if (!mesh)
        return {};
    std::vector<MeshVertex>& vertices = mesh->GetVertexList();
    std::vector<uint16_t>& indices = mesh->GetIndexList();
    // The lists are cleared before the font lookup, so an unknown font name leaves an empty mesh
    // with an empty material.
    vertices.clear();
    indices.clear();

    const auto found = fonts.find(fontName);
    const CPFont* font = found == fonts.end() ? nullptr : found->second.get();
    mesh->SetMaterial(font ? font->material : CPObjectRef());
    if (font) {
        // Space is reserved for at most one quad per byte. A '^' uses up a byte but makes no quad,
        // so the lists are trimmed to n afterwards.
        const size_t glyphs = std::min(text.size(), kMaxInterfaceQuads);
        vertices.resize(glyphs * 4);
        indices.resize(glyphs * 6);
        const float h = font->lineHeight;
        float pen = x;
        float top = y;
        size_t n = 0;
        for (const char ch : text) {
            if (n == glyphs)
                break;
            const auto c = static_cast<unsigned char>(ch);
            if (c == '^') {
                top += h;
                pen = x;
                continue;
            }
            // An unlisted code has zero width and an empty rectangle, so its quad is flat yet
            // still moves the pen back by 2.
            const GlyphRect& r = font->glyphRects[c];
            const float w = font->glyphWidths[c];
            MeshVertex* v = &vertices[n * 4];
            v[0].x = pen, v[0].y = top, v[0].u0 = r.left, v[0].v0 = r.top;
            v[1].x = pen + w, v[1].y = top, v[1].u0 = r.right, v[1].v0 = r.top;
            v[2].x = pen + w, v[2].y = top + h, v[2].u0 = r.right, v[2].v0 = r.bottom;
            v[3].x = pen, v[3].y = top + h, v[3].u0 = r.left, v[3].v0 = r.bottom;
            const auto base = static_cast<uint16_t>(n * 4);
            uint16_t* i = &indices[n * 6];
            // The two triangles are corners 0-1-2 and 0-2-3, which together cover the quad.
            i[0] = base, i[1] = base + 1, i[2] = base + 2, i[3] = base, i[4] = base + 2, i[5] = base + 3;
            ++n;
            // For example, a pen at 100 with a glyph width of 10 puts the next glyph at 108,
            // overlapping two pixels.
            pen += w - 2.0f;
        }
        vertices.resize(n * 4);
        indices.resize(n * 6);
    }
    // The source list receives a copy of the finished vertices, empty when no font was found.
    mesh->GetSourceVertexList() = vertices;
    return CPObjectRef(mesh);
}

bool CPFontManager::LoadFont(const std::string& name)
{
    // The name is checked before it becomes part of the path.
    if (!IsPlainName(name))
        return false;
    CPResourceFile file(core_.files, "Data\\Fonts\\" + name + ".fnt", false);
    if (file.Load() != PD_S_OK)
        return false;
    FontFileDesc desc;
    size_t line = 0;
    // line stays 0 only when the fault is a missing texture, atlas size or line height, which
    // picks the first message.
    if (!ParseFontFile(reinterpret_cast<const char*>(file.GetData()), file.GetSize(), desc, &line)) {
        RefuseFileAtLine(
            core_.files, "Data\\Fonts\\" + name + ".fnt",
            line == 0 ? "no texture, atlas size or line height" : "a line that is not a font line", line);
        return false;
    }
    auto font = std::make_unique<CPFont>(core_.objects);
    // Without a material manager the font is still registered, with an empty material.
    if (PMaterialManager* materials = render_.materials)
        font->material = materials->GetMaterial(desc.materialType, desc.effect, {desc.texture});
    font->glyphRects = desc.glyphRects;
    font->glyphWidths = desc.glyphWidths;
    font->lineHeight = desc.lineHeight;
    // A font already registered under this name is replaced, and the map's old unique_ptr destroys
    // it.
    RegisterFont(name, std::move(font));
    return true;
}

void CPFontManager::RegisterFont(const std::string& name, std::unique_ptr<CPFont> font)
{
    fonts[name] = std::move(font);
}

CPFont* CPFontManager::FindFont(const std::string& name) const
{
    auto it = fonts.find(name);
    return it == fonts.end() ? nullptr : it->second.get();
}
