/*
 * Prepares outside text for a terminal. escaped copies printable ASCII and well-formed UTF-8 as
 * they are and writes every other byte as \xNN. printsAsNothing tells whether the text is made
 * only of default-ignorable code points.
 */
#include "terminal_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace host {

std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto hex = [&](unsigned char b) {
        static const char digits[] = "0123456789abcdef";
        out += "\\x";
        out += digits[b >> 4];
        out += digits[b & 15];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7f) {
            hex(b);
            ++i;
            continue;
        }
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // A UTF-8 sequence: its length, the smallest code point it may hold.
        const std::size_t n = b >= 0xc2 && b <= 0xdf   ? 2
                              : b >= 0xe0 && b <= 0xef ? 3
                              : b >= 0xf0 && b <= 0xf4 ? 4
                                                       : 0;
        char32_t c = n == 2 ? b & 0x1f : n == 3 ? b & 0x0f : b & 0x07;
        // Lead bytes 0xc0, 0xc1 and 0xf5 and above, and stray continuation bytes, get length 0 and
        // fail here. So does a sequence cut off by the end of the text.
        bool ok = n != 0 && i + n <= text.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            const auto t = static_cast<unsigned char>(text[i + k]);
            ok = (t & 0xc0) == 0x80;
            c = (c << 6) | (t & 0x3f);
        }
        const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
        // Refuses overlong forms, values past U+10FFFF, surrogates and the C1 controls (c2 80 to
        // c2 9f). On failure only the lead byte is escaped, and the scan resumes at the next byte,
        // so the continuation bytes are escaped one by one.
        ok = ok && c >= least && c <= 0x10ffff && !(c >= 0xd800 && c <= 0xdfff) && !(c >= 0x80 && c <= 0x9f);
        if (!ok) {
            hex(b);
            ++i;
            continue;
        }
        if (u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR) {
            for (std::size_t k = 0; k < n; ++k)
                hex(static_cast<unsigned char>(text[i + k]));
            i += n;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

bool printsAsNothing(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative value for ill-formed UTF-8, which makes the text count as
        // printing.
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            return false;
    }
    return true;
}

} // namespace host
