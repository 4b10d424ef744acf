/*
 * Builds and reads the score service's wire formats: the 32-byte request block, its AES-128-ECB
 * enciphering through OpenSSL, hex text for the block and the key, and the 16,848-byte reply of
 * score tables. A submission goes through buildRequestBlock, encipherRequestBlock and hexText to
 * form the query, and parseRequestBlock and decipherRequestBlock read it back as the service does.
 * appendScoreTable writes one reply table, parseScoreReply reads a whole reply into ScoreTables,
 * and scorePosition and scoreDateText query the result. Multi-byte numbers are stored high byte
 * first.
 */
#include "ohs_protocol.h"

#include "byte_io.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace engine {

namespace {

// Writes the low `n` bytes of `value`, filling from the last byte back, so the most significant
// byte comes first: 0x00010203 with n = 4 gives 00 01 02 03, and table 7 with n = 2 gives 00 07.
void storeBigEndian(uint8_t* p, uint32_t value, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

// The name as the protocol compares it: up to its first NUL, at most 15 bytes.
std::string_view protocolName(std::string_view name)
{
    // find returns npos when there is no NUL, and the min then keeps the whole name. The 15-byte
    // cut matches a reply row's name field, whose text ends at its 16th byte.
    name = name.substr(0, std::min(name.find('\0'), name.size()));
    return name.substr(0, std::min<std::size_t>(name.size(), kScoreNameBytes));
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::optional<RequestBlock> cipherRequestBlock(const RequestBlock& block, const ScoreKey& key, bool encipher)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    // Padding is switched off, so the 32 bytes map to exactly 32 bytes (two 16-byte blocks) with
    // nothing appended.
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encipher ? 1 : 0) !=
            1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return std::nullopt;
    RequestBlock out{};
    int written = 0;
    int last = 0;
    // A failure at any step, or output other than exactly 32 bytes in all, gives nothing rather
    // than a part-written block.
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, block.data(), static_cast<int>(block.size())) !=
            1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) != 1 ||
        written + last != static_cast<int>(out.size()))
        return std::nullopt;
    return out;
}

} // namespace

RequestBlock buildRequestBlock(const ScoreSubmission& s)
{
    RequestBlock block{};
    std::memcpy(block.data(), kRequestVersion, kRequestVersionBytes);
    const std::string_view name = s.name.substr(0, std::min<std::size_t>(s.name.size(), kScoreNameBytes));
    std::memcpy(block.data() + kRequestNameAt, name.data(), name.size());
    // Only the car's low byte fits its field, so car 258 is sent as 2.
    block[kRequestCarAt] = static_cast<uint8_t>(s.car);
    // Out of the protocol's range (never handed in) reads as no time at all.
    const double time = (s.time >= 0 && s.time < kTwoTo32) ? s.time : 0;
    const auto whole = static_cast<uint32_t>(time);
    // The fraction is in units of 2^-32 s, rounded to nearest: 12.25 s gives whole 12 and fraction
    // 0.25 × 2^32 = 1,073,741,824.
    const auto fraction = static_cast<uint64_t>((time - whole) * kTwoTo32 + 0.5);
    storeBigEndian(block.data() + kRequestSecondsAt, whole, 4);
    storeBigEndian(block.data() + kRequestFractionAt, static_cast<uint32_t>(fraction & 0xFFFFFFFFu), 4);
    storeBigEndian(block.data() + kRequestTableAt, static_cast<uint32_t>(s.table) & 0xFFFF, 2);
    return block;
}

std::optional<ScoreRequest> parseRequestBlock(const RequestBlock& block, std::string& problem)
{
    // The block is always 32 bytes, which is exactly the sum of the six fields (6 + 15 + 1 + 4 + 4
    // + 2), so each read below finds its bytes.
    ByteReader in(block);
    if (in.readString(kRequestVersionBytes) != std::string_view(kRequestVersion, kRequestVersionBytes)) {
        problem = "wrong version (or key)";
        return std::nullopt;
    }
    const auto field = in.take(kScoreNameBytes);
    const auto nameEnd = std::find(field.begin(), field.end(), 0);
    if (nameEnd == field.begin()) {
        problem = "empty name";
        return std::nullopt;
    }
    // Every byte after the first zero must also be zero, so a name field with text after a gap is
    // refused rather than cut short.
    if (std::any_of(nameEnd, field.end(), [](uint8_t b) { return b != 0; })) {
        problem = "name not padded with zero bytes";
        return std::nullopt;
    }
    ScoreRequest r;
    r.name.assign(field.begin(), nameEnd);
    r.car = static_cast<int>(in.readBigEndian(1));
    r.seconds = in.readBigEndian(4);
    r.fraction = in.readBigEndian(4);
    r.table = static_cast<int>(in.readBigEndian(2));
    return r;
}

std::optional<RequestBlock> encipherRequestBlock(const RequestBlock& block, const ScoreKey& key)
{
    return cipherRequestBlock(block, key, true);
}

std::optional<RequestBlock> decipherRequestBlock(const RequestBlock& block, const ScoreKey& key)
{
    return cipherRequestBlock(block, key, false);
}

std::string hexText(std::span<const uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

bool parseHex(std::string_view text, std::span<uint8_t> out)
{
    // The length test comes first, so each iteration reads two characters that exist. For example,
    // "A7" gives 10 × 16 + 7 = 167.
    if (text.size() != 2 * out.size())
        return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = hexDigitValue(text[2 * i]);
        const int low = hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

std::optional<ScoreKey> parseScoreKey(std::string_view text)
{
    // Only blanks at the two ends are dropped. A blank between the digits makes parseHex fail, and
    // so does any count other than 32 digits.
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    ScoreKey key{};
    if (!parseHex(text, key))
        return std::nullopt;
    return key;
}

void appendScoreTable(std::vector<uint8_t>& out, std::span<const ScoreRecord> records)
{
    // The count is capped at kScoreRows, but exactly kScoreRows rows are always written, with zero
    // rows filling the rest. Each table therefore takes 2 + 25 × 28 = 702 bytes whatever the
    // number of records.
    const std::size_t count = std::min<std::size_t>(records.size(), kScoreRows);
    writeBigEndian(out, static_cast<uint32_t>(count), 2);
    for (std::size_t r = 0; r < static_cast<std::size_t>(kScoreRows); ++r) {
        const ScoreRecord row = r < count ? records[r] : ScoreRecord{};
        const std::string_view name =
            row.name.substr(0, std::min<std::size_t>(row.name.size(), kScoreNameBytes));
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), kScoreNameBytes - name.size(), 0);
        out.push_back(static_cast<uint8_t>(row.car));
        writeBigEndian(out, row.seconds, 4);
        writeBigEndian(out, row.fraction, 4);
        out.push_back(row.month);
        out.push_back(row.day);
        writeBigEndian(out, row.year, 2);
    }
}

std::optional<ScoreTables> parseScoreReply(std::span<const uint8_t> bytes)
{
    // Checking the exact length first means the fixed layout below fits the bytes, and in.ok()
    // confirms the reader at the end.
    if (bytes.size() != kScoreReplyBytes)
        return std::nullopt;
    ScoreTables tables;
    ByteReader in(bytes);
    for (int t = 0; t < kScoreTables; ++t) {
        const uint32_t count = in.readBigEndian(2);
        // One count above kScoreRows rejects the whole reply, so a partly read result is never
        // returned.
        if (count > static_cast<uint32_t>(kScoreRows))
            return std::nullopt;
        tables.counts[t] = static_cast<int>(count);
        for (auto& row : tables.rows[t]) {
            const auto name = in.take(kScoreNameBytes);
            std::copy(name.begin(), name.end(), row.name.begin());
            // The fifteen name bytes fill all but the last element. That element is set to zero so
            // that nameText ends inside the array.
            row.name[kScoreNameBytes] = '\0';
            row.car = static_cast<int>(in.readBigEndian(1));
            const uint32_t whole = in.readBigEndian(4);
            const uint32_t fraction = in.readBigEndian(4);
            // The value is whole seconds plus the fraction: 61 and 2,147,483,648 give 61.5.
            row.time = whole + fraction / kTwoTo32;
            row.month = static_cast<uint8_t>(in.readBigEndian(1));
            row.day = static_cast<uint8_t>(in.readBigEndian(1));
            row.year = static_cast<int>(in.readBigEndian(2));
        }
    }
    if (!in.ok())
        return std::nullopt;
    return tables;
}

int scorePosition(const ScoreTables& tables, int table, std::string_view player)
{
    if (table < 0 || table >= kScoreTables)
        return -1;
    const std::string_view name = protocolName(player);
    int position = -1;
    for (int r = 0; r < kScoreRows; ++r) {
        // The loop does not stop at a match, so a name listed twice gives its later row. Each
        // comparison stops at the stored name's first zero.
        if (tables.rows[table][r].nameText() == name)
            position = r;
    }
    return position;
}

std::string scoreDateText(const ScoreRow& row)
{
    char text[32];
    // The modulos cut each field to its width, so year 12345 prints as 2345.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", row.year % 10000, row.month % 100, row.day % 100);
    return text;
}

} // namespace engine
