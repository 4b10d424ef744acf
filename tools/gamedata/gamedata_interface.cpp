// The interface family: the main menu, the shop and the race HUD as layout
// files, the lens flare, two bitmap fonts with their atlases, the screens'
// textures and effects, and the display texts the screens name.
#include "gamedata.h"

#include <cstdio>
#include <string>

namespace gamedata {

namespace {

// Copies each character of the text as one byte, with no terminating zero.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// An uncompressed TGA, top row first: 32-bit BGRA, or 8-bit grey.
std::vector<uint8_t> Tga(int w, int h, bool grey, uint32_t (*pixel)(int x, int y))
{
    // The 18-byte header: image type 3 (uncompressed grey) or 2 (uncompressed true colour), then
    // width and height as little-endian 16-bit values in bytes 12 to 15, then depth. Descriptor
    // bit 0x20 puts the first row at the top, and the 8 in 0x28 declares eight alpha bits per
    // pixel.
    std::vector<uint8_t> out = {0,
                                0,
                                static_cast<uint8_t>(grey ? 3 : 2),
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                0,
                                static_cast<uint8_t>(w),
                                static_cast<uint8_t>(w >> 8),
                                static_cast<uint8_t>(h),
                                static_cast<uint8_t>(h >> 8),
                                static_cast<uint8_t>(grey ? 8 : 32),
                                static_cast<uint8_t>(grey ? 0x20 : 0x28)};
    // Reserves exactly the pixel bytes, for example 512 x 512 x 4 = 1048576 for the big font
    // atlas, so the pushes below do not reallocate.
    out.reserve(out.size() + static_cast<size_t>(w * h * (grey ? 1 : 4)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t argb = pixel(x, y);
            // Grey images keep only the low byte, the blue channel of the returned value;
            // FlarePixel returns its level there.
            if (grey) {
                out.push_back(static_cast<uint8_t>(argb));
                continue;
            }
            // True colour goes out as B, G, R, A, so 0xC0112233 becomes 33 22 11 C0.
            out.push_back(static_cast<uint8_t>(argb));
            out.push_back(static_cast<uint8_t>(argb >> 8));
            out.push_back(static_cast<uint8_t>(argb >> 16));
            out.push_back(static_cast<uint8_t>(argb >> 24));
        }
    return out;
}

// Screen atlases: 32 x 32 tiles in shades, framed, so cut-outs show.
uint32_t AtlasPixel(int x, int y)
{
    // Tiles are 32 texels, so a 256 atlas has 8 x 8. The shade steps 29 per tile column and 53 per
    // tile row and wraps at a byte: tile (2, 1) gets 58 + 53 = 111.
    const auto shade = static_cast<uint32_t>(((x / 32) * 29 + (y / 32) * 53) & 0xFF);
    const bool frame = x % 32 == 0 || y % 32 == 0;
    // Each tile's first row and column are opaque white. The rest has alpha 0xC0, the shade in
    // red, its complement in green and blue fixed at 0x40.
    return frame ? 0xFFFFFFFFu : 0xC0000000u | shade << 16 | (255 - shade) << 8 | 0x40;
}

// The glyphs of the font atlases: 5 x 7 dots, a row of 5 bits each (the
// top bit leftmost), for the characters the screens print; lower case uses
// the capitals, anything else a hollow box.
const uint8_t* GlyphRows(int code)
{
    // Each row value holds five dots with bit 4 leftmost: '1' starts with 4 = 00100, a single
    // centre dot.
    static const struct {
        char c;
        uint8_t rows[7];
    } kGlyphs[] = {
        {' ', {0, 0, 0, 0, 0, 0, 0}},        {'0', {14, 17, 19, 21, 25, 17, 14}},
        {'1', {4, 12, 4, 4, 4, 4, 14}},      {'2', {14, 17, 1, 2, 4, 8, 31}},
        {'3', {31, 2, 4, 2, 1, 17, 14}},     {'4', {2, 6, 10, 18, 31, 2, 2}},
        {'5', {31, 16, 30, 1, 1, 17, 14}},   {'6', {6, 8, 16, 30, 17, 17, 14}},
        {'7', {31, 1, 2, 4, 8, 8, 8}},       {'8', {14, 17, 17, 14, 17, 17, 14}},
        {'9', {14, 17, 17, 15, 1, 2, 12}},   {'A', {14, 17, 17, 31, 17, 17, 17}},
        {'B', {30, 17, 17, 30, 17, 17, 30}}, {'C', {14, 17, 16, 16, 16, 17, 14}},
        {'D', {28, 18, 17, 17, 17, 18, 28}}, {'E', {31, 16, 16, 30, 16, 16, 31}},
        {'F', {31, 16, 16, 30, 16, 16, 16}}, {'G', {14, 17, 16, 23, 17, 17, 15}},
        {'H', {17, 17, 17, 31, 17, 17, 17}}, {'I', {14, 4, 4, 4, 4, 4, 14}},
        {'J', {7, 2, 2, 2, 2, 18, 12}},      {'K', {17, 18, 20, 24, 20, 18, 17}},
        {'L', {16, 16, 16, 16, 16, 16, 31}}, {'M', {17, 27, 21, 21, 17, 17, 17}},
        {'N', {17, 17, 25, 21, 19, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}},
        {'P', {30, 17, 17, 30, 16, 16, 16}}, {'Q', {14, 17, 17, 17, 21, 18, 13}},
        {'R', {30, 17, 17, 30, 20, 18, 17}}, {'S', {15, 16, 16, 14, 1, 1, 30}},
        {'T', {31, 4, 4, 4, 4, 4, 4}},       {'U', {17, 17, 17, 17, 17, 17, 14}},
        {'V', {17, 17, 17, 17, 17, 10, 4}},  {'W', {17, 17, 17, 21, 21, 21, 10}},
        {'X', {17, 17, 10, 4, 10, 17, 17}},  {'Y', {17, 17, 17, 10, 4, 4, 4}},
        {'Z', {31, 1, 2, 4, 8, 16, 31}},     {':', {0, 12, 12, 0, 12, 12, 0}},
        {'-', {0, 0, 0, 31, 0, 0, 0}},       {'.', {0, 0, 0, 0, 0, 12, 12}},
        {',', {0, 0, 0, 0, 12, 4, 8}},       {'/', {0, 1, 2, 4, 8, 16, 0}},
        {'%', {24, 25, 2, 4, 8, 19, 3}},     {'!', {4, 4, 4, 4, 4, 0, 4}},
        {'?', {14, 17, 1, 2, 4, 0, 4}},      {'\'', {12, 4, 8, 0, 0, 0, 0}},
        {'+', {0, 4, 4, 31, 4, 4, 0}},
    };
    // Drawn for every code the table lacks, including the atlas codes 192 to 255 and any
    // punctuation not listed.
    static const uint8_t kBox[7] = {31, 17, 17, 17, 17, 17, 31};
    // Lower case letters shift to their capitals, so 'q' finds the 'Q' entry; the linear search
    // returns the first match.
    const int c = code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
    for (const auto& g : kGlyphs)
        if (g.c == c)
            return g.rows;
    return kBox;
}

// Font atlases: every cell of the 16 x 16 grid holds its character's glyph,
// white on clear white (so that filtering blends no dark rim in), its dots
// Cell / 8 texels wide from one texel in: five dots and a texel of space
// fit the glyph's width, its advance (kSmallAdvance, kBigAdvance).
constexpr uint32_t kClearWhite = 0x00FFFFFFu;
constexpr int kSmallAdvance = 11, kBigAdvance = 22;
template <int Cell> uint32_t FontPixel(int x, int y)
{
    // Sixteen cells per atlas row give the code: with Cell 16, texel (40, 70) lies in column 2,
    // row 4, so its code is 66, 'B'.
    const int code = (y / Cell) * 16 + x / Cell;
    constexpr int kDot = Cell / 8;
    // Each dot is Cell / 8 texels square, 2 for the small font and 4 for the big one, counted from
    // one texel into the cell.
    const int gx = (x % Cell - 1) / kDot, gy = (y % Cell - 1) / kDot;
    // The explicit checks on column and row 0 are needed because integer division truncates toward
    // zero. There (0 - 1) / kDot gives 0, which would draw the first dot over the cell's border
    // texel. A gx of 5 or more or a gy of 7 or more falls right of or below the glyph.
    if (x % Cell < 1 || y % Cell < 1 || gx >= 5 || gy >= 7)
        return kClearWhite;
    // Dot gx is bit 4 - gx of the row, so the leftmost dot is the top bit.
    return (GlyphRows(code)[gy] >> (4 - gx)) & 1 ? 0xFFFFFFFFu : kClearWhite;
}

// A soft round spot per 128-texel cell.
uint32_t FlarePixel(int x, int y)
{
    // The 512 texture holds 4 x 4 cells, and each spot is centred at texel 64 of its cell.
    const int dx = x % 128 - 64;
    const int dy = y % 128 - 64;
    const int d = dx * dx + dy * dy;
    // The level falls linearly with squared distance, from 255 at the centre to 0 at radius 64: dx
    // 32, dy 0 gives d = 1024 and 255 - 63 = 192.
    return d >= 64 * 64 ? 0u : static_cast<uint32_t>(255 - d * 255 / (64 * 64));
}

// The header gives the texture, the square atlas size twice, the line height, the effect and the
// type, followed by one line per character.
std::string Font(const std::string& texture, int cell, int atlas, int lineHeight, int advance)
{
    std::string out = "// bitmap font: code,left,top,width,height,advance\n";
    out += "texture," + texture + "\natlas," + std::to_string(atlas) + "," + std::to_string(atlas) +
           "\nlineheight," + std::to_string(lineHeight) + "\neffect,interface.fx\ntype,200\n";
    // A glyph's rectangle starts at its atlas cell and is advance texels wide and a cell high:
    // with cell 16, 'A' (65) is at left 16, top 64.
    auto glyph = [&](int code) {
        out += std::to_string(code) + "," + std::to_string((code % 16) * cell) + "," +
               std::to_string((code / 16) * cell) + "," + std::to_string(advance) + "," +
               std::to_string(cell) + "," + std::to_string(advance) + "\n";
    };
    for (int code = 32; code < 127; ++code)
        glyph(code);
    // Codes 192 to 255 are listed too; their cells, in the atlas's last four rows, hold the hollow
    // box.
    for (int code = 192; code < 256; ++code)
        glyph(code);
    return out;
}

// "name x,y,width,height,left,top,texWidth,texHeight[,visibility[,mode]]"
std::string Window(const std::string& name, int x, int y, int w, int h, int left, int top,
                   const char* tail = "")
{
    // The texture size is written as a quarter of the screen size, so a 200 x 48 button gets
    // 50,12. The tail is appended verbatim and must begin with a comma, and snprintf cuts any line
    // past 255 characters.
    char line[256];
    std::snprintf(line, sizeof line, "%s %d,%d,%d,%d,%d,%d,%d,%d%s\n", name.c_str(), x, y, w, h, left, top,
                  w / 4, h / 4, tail);
    return line;
}

std::string WindowBlock(const std::string& name, int x, int y, int w, int h, int left, int top,
                        const char* tail = "")
{
    // Each window block starts with its keyword line, followed by one window line.
    return "window\n" + Window(name, x, y, w, h, left, top, tail);
}

std::string Button(const std::string& name, int x, int y, const char* tail = "")
{
    // A button is three windows at the same screen place (normal, _over and _down), each 200 x 48
    // and cut from texture row 192 at lefts 0, 64 and 128. Only the normal one takes the tail.
    return "button\n" + Window(name, x, y, 200, 48, 0, 192, tail) +
           Window(name + "_over", x, y, 200, 48, 64, 192) + Window(name + "_down", x, y, 200, 48, 128, 192);
}

std::string Menu()
{
    // A layout starts with its screen name, its texture and size and a light line, followed by
    // keyword blocks; the keys in the text lines match InterfaceTexts.
    std::string out =
        "// main menu: every kind of block\nmain_menu\nmenu.tga,256,256\nlight,on,0,0,1,1,1,1,smooth\n";
    out += WindowBlock("back", 0, 0, 1024, 768, 0, 0, ",true,stretch");
    out += WindowBlock("title", 312, 40, 400, 80, 0, 128, ",true,cu");
    out += WindowBlock("hint", 20, 690, 320, 40, 128, 128, ",false,ld");
    out += WindowBlock("cursor", 0, 0, 32, 32, 224, 224);
    // The four buttons stack 70 pixels apart in one column.
    out += Button("start", 412, 280, ",true,center");
    out += Button("options", 412, 350, ",true,center");
    out += Button("shop", 412, 420, ",true,center");
    out += Button("exit", 412, 490, ",true,center");
    out += "textedit\nplayer 412,580,small,12,center,PLAYER\n";
    out += "text\ncaption big,420,60,MENU_TITLE,cu\n";
    out += "text\nversion small,900,740,MENU_VERSION,rd\n";
    return out;
}

std::string Shop()
{
    std::string out = "// the shop\nshop\nshop.tga,256,256\nlight,off\n";
    out += WindowBlock("back", 0, 0, 1024, 768, 0, 0, ",true,stretch");
    out += WindowBlock("cursor", 0, 0, 32, 32, 224, 224);
    // Six items sit in a 3 x 2 grid, 160 pixels apart: item1 at (80, 160), item6 at (400, 320).
    for (int i = 0; i < 6; ++i)
        out += WindowBlock("item" + std::to_string(i + 1), 80 + (i % 3) * 160, 160 + (i / 3) * 160, 128, 128,
                           0, 128, ",true,lu");
    // Starts hidden at item1's place.
    out += WindowBlock("selected", 80, 160, 128, 128, 128, 128, ",false,lu");
    out += Button("prev", 80, 500, ",true,lu");
    out += Button("next", 300, 500, ",true,lu");
    out += Button("buy", 744, 560, ",true,rd");
    out += Button("sell", 744, 620, ",true,rd");
    out += Button("back_to_menu", 744, 680, ",true,rd");
    out += "text\nshop_title big,420,40,SHOP_TITLE,cu\n";
    out += "text\nmoney small,760,120,SHOP_MONEY,ru\n";
    out += "text\nitem_name small,600,200,SHOP_ITEM,ru\n";
    out += "text\nitem_price small,600,230,SHOP_PRICE,ru\n";
    out += "text\nitem_info small,600,260,SHOP_INFO,ru\n";
    return out;
}

std::string Hud()
{
    std::string out = "// the race HUD\ngame_interface\nhud.tga,256,256\nlight,off\n";
    out += WindowBlock("cursor", 0, 0, 32, 32, 224, 224);
    const char* weapons[] = {"lgun",  "lgun2x",    "gauss",       "shotgun", "mgun",        "mgun2x",
                             "hmgun", "rlauncher", "ssrlauncher", "plasma",  "firethrower", "autoshotgun"};
    // Three slots 90 pixels apart, at x 20, 110 and 200.
    for (int slot = 0; slot < 3; ++slot)
        out += WindowBlock("slot" + std::to_string(slot + 1), 20 + slot * 90, 20, 80, 40, 0, 0);
    int i = 0;
    // Every weapon has an on and an _off icon, both hidden at the first slot's place. There are
    // four icons per texture row, with rows 16 apart from top 32 (on) and 80 (off): mgun2x, i = 5,
    // is cut at left 32, top 48 and top 96.
    for (const char* w : weapons) {
        out += WindowBlock(w, 20, 20, 80, 40, (i % 4) * 32, 32 + (i / 4) * 16, ",false");
        out +=
            WindowBlock(std::string(w) + "_off", 20, 20, 80, 40, (i % 4) * 32, 80 + (i / 4) * 16, ",false");
        ++i;
    }
    i = 0;
    // Six hidden status icons 40 pixels apart from x 300, all cut from the same texels.
    for (const char* w : {"contact", "emcontact", "timer", "nocontact", "emnocontact", "cassette"}) {
        out += WindowBlock(w, 300 + 40 * i, 20, 32, 32, 128, 0, ",false");
        ++i;
    }
    out += WindowBlock("no_mina", 20, 80, 40, 40, 160, 0);
    out += WindowBlock("mines", 20, 80, 40, 40, 192, 0, ",false");
    for (int k = 1; k <= 3; ++k) {
        // Each pair shares a place: super is hidden and nosuper is shown.
        out += WindowBlock("super" + std::to_string(k), 960, 20 + 40 * k, 32, 32, 128, 32, ",false,ru");
        out += WindowBlock("nosuper" + std::to_string(k), 960, 20 + 40 * k, 32, 32, 160, 32, ",true,ru");
    }
    // Seventeen ammunition marks 8 pixels apart, from x 28 to x 156.
    for (int k = 1; k <= 17; ++k)
        out += WindowBlock("bullet" + std::to_string(k), 20 + 8 * k, 720, 6, 24, 192, 32, ",true,ld");
    // The overheat bar above the ammunition, clear of the equipment.
    for (int k = 1; k <= 12; ++k)
        out += WindowBlock("overheat" + std::to_string(k), 20 + 10 * k, 680, 8, 24, 224, 32, ",false,ld");
    const char* equipment[] = {"krest",   "steel",   "steelfibre", "titan",    "energy",
                               "engine1", "engine2", "engine3",    "analyzer", "repair",
                               "laser",   "bullets", "firerate",   "damage",   "regeneration"};
    i = 0;
    for (const char* e : equipment) {
        // There are five places per row but only one y, so items 0, 5 and 10 share x 700; texture
        // lefts wrap every eight items.
        out += WindowBlock(e, 700 + 40 * (i % 5), 700, 32, 32, (i % 8) * 32, 160, ",false,rd");
        ++i;
    }
    // i keeps counting from 15, so the second versions take texture lefts 224, 0, 32 and onward,
    // all at x 900.
    for (const char* e : {"analyzer", "repair", "laser", "bullets", "firerate", "damage", "regeneration"}) {
        out += WindowBlock(std::string(e) + "2", 900, 700, 32, 32, (i % 8) * 32, 160, ",false,rd");
        ++i;
    }
    out += WindowBlock("noequipment1", 860, 700, 32, 32, 0, 224, ",false,rd");
    out += WindowBlock("noequipment2", 900, 700, 32, 32, 32, 224, ",false,rd");
    // Crosshairs by weapon kind, shown by the scripts.
    for (const char* c : {"bullet", "rocket", "plazma", "shotgun"})
        out += WindowBlock(c, 496, 368, 32, 32, 224, 192, ",false,center");
    // The key after each position names an entry of InterfaceTexts.
    out += "text\nlife small,70,90,HUD_LIFE\n";
    out += "text\nmines small,70,130,HUD_MINES\n";
    out += "text\nscore small,900,20,HUD_SCORE,ru\n";
    out += "text\ntime small,480,20,HUD_TIME,cu\n";
    out += "text\nkills small,900,50,HUD_KILLS,ru\n";
    return out;
}

std::string LensFlare()
{
    // texture, axis, scale x, scale y, colour, width, height, texture x, texture y
    const char* rows[] = {
        "flare.tga\t0\t1.0\t1.0\t4294967295\t85\t85\t0\t0",
        "flare.tga\t30\t0.5\t0.5\t2164260863\t85\t85\t85\t0",
        "flare.tga\t60\t0.3\t0.3\t2164195328\t85\t85\t0\t85",
        "flare.tga\t100\t0.8\t0.8\t1627389951\t85\t85\t85\t85",
        "flare.tga\t140\t0.4\t0.4\t16777215\t85\t85\t170\t0",
        "flare.tga\t-20\t0.6\t0.6\t3422552064\t85\t85\t170\t85",
    };
    // Each row becomes one line after a comment line, and its columns stay tab-separated.
    std::string out = "// lens flare elements, tab-separated\n";
    for (const char* r : rows)
        out += std::string(r) + "\n";
    return out;
}

// Screens in pixels. Menus, the HUD and text show their texels one to a
// pixel: they are sampled from level 0 alone (no mip filter). The lens
// flare's elements are drawn smaller than their texture and keep it.
std::string ScreenEffect(bool levels)
{
    // Colour and alpha come from the texture alone and blend over the screen by source alpha; only
    // levels false adds MipFilter None.
    return std::string("// screens in pixels\n"
                       "texture tex0;\n"
                       "float4x4 g_mViewProjection : VIEWPROJECTION;\n"
                       "technique Screen { pass P0 { Lighting = false; AlphaBlendEnable = true;\n"
                       "    SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;\n"
                       "    ColorOp[0] = SelectArg1; ColorArg1[0] = Texture;\n"
                       "    AlphaOp[0] = SelectArg1; AlphaArg1[0] = Texture;") +
           (levels ? "" : " MipFilter[0] = None;") + " } }\n";
}

} // namespace

const std::vector<std::pair<std::string, std::string>>& InterfaceTexts()
{
    // Built once on first call; the returned reference stays valid for the rest of the program.
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"MENU_TITLE", "MAIN MENU"},   {"MENU_VERSION", "DEMO 1.0"}, {"SHOP_TITLE", "SHOP"},
        {"SHOP_MONEY", "0"},           {"SHOP_ITEM", "NO ITEM"},     {"SHOP_PRICE", "-"},
        {"SHOP_INFO", "PICK AN ITEM"}, {"HUD_LIFE", "100"},          {"HUD_MINES", "00"},
        {"HUD_SCORE", "00000"},        {"HUD_TIME", "00:00"},        {"HUD_KILLS", "00000"},
    };
    return texts;
}

std::vector<File> Interface()
{
    std::string texts = "// display texts: key,text\n";
    // Texts are quoted with no escaping, so none may contain a double quote.
    for (const auto& [key, text] : InterfaceTexts())
        texts += key + ",\"" + text + "\"\n";
    // The atlas sizes match the fonts: 16 cells of 16 texels make 256 and 16 cells of 32 make 512,
    // the sizes Font writes and FontPixel assumes. interface.fx, which the font files name, and
    // interface2.fx are the same effect without mip levels.
    return {
        {"data/interface/menu1024.int", Bytes(Menu())},
        {"data/interface/shop1024.int", Bytes(Shop())},
        {"data/interface/hud1024.int", Bytes(Hud())},
        {"data/interface/lensflare2.int", Bytes(LensFlare())},
        {"data/interface/texts.txt", Bytes(texts)},
        {"data/fonts/small.fnt", Bytes(Font("font_small.tga", 16, 256, 16, kSmallAdvance))},
        {"data/fonts/big.fnt", Bytes(Font("font_big.tga", 32, 512, 32, kBigAdvance))},
        {"data/textures/font_small.tga", Tga(256, 256, false, &FontPixel<16>)},
        {"data/textures/font_big.tga", Tga(512, 512, false, &FontPixel<32>)},
        {"data/textures/menu.tga", Tga(256, 256, false, &AtlasPixel)},
        {"data/textures/shop.tga", Tga(256, 256, false, &AtlasPixel)},
        {"data/textures/hud.tga", Tga(256, 256, false, &AtlasPixel)},
        {"data/textures/flare.tga", Tga(512, 512, true, &FlarePixel)},
        {"data/effects/interface.fx", Bytes(ScreenEffect(false))},
        {"data/effects/interface2.fx", Bytes(ScreenEffect(false))},
        {"data/effects/lensflare.fx", Bytes(ScreenEffect(true))},
    };
}

} // namespace gamedata
