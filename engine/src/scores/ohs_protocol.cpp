#include "ohs_protocol.h"

#include "byte_io.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace engine {

namespace {

constexpr char kRequestVersion[] = "1.0200";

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
    name = name.substr(0, std::min(name.find('\0'), name.size()));
    return name.substr(0, std::min<std::size_t>(name.size(), kScoreNameBytes));
}

} // namespace

RequestBlock buildRequestBlock(const ScoreSubmission& s)
{
    RequestBlock block{};
    std::memcpy(block.data(), kRequestVersion, 6);
    const std::string_view name = s.name.substr(0, std::min<std::size_t>(s.name.size(), kScoreNameBytes));
    std::memcpy(block.data() + 6, name.data(), name.size());
    block[21] = static_cast<uint8_t>(s.car);
    // Out of the protocol's range (never handed in) reads as no time at all.
    const double time = (s.time >= 0 && s.time < kTwoTo32) ? s.time : 0;
    const auto whole = static_cast<uint32_t>(time);
    const auto fraction = static_cast<uint64_t>((time - whole) * kTwoTo32 + 0.5);
    storeBigEndian(block.data() + 22, whole, 4);
    storeBigEndian(block.data() + 26, static_cast<uint32_t>(fraction & 0xFFFFFFFFu), 4);
    storeBigEndian(block.data() + 30, static_cast<uint32_t>(s.table) & 0xFFFF, 2);
    return block;
}

std::optional<RequestBlock> encipherRequestBlock(const RequestBlock& block, const ScoreKey& key)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return std::nullopt;
    RequestBlock out{};
    int written = 0;
    int last = 0;
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &written, block.data(), static_cast<int>(block.size())) !=
            1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &last) != 1 ||
        written + last != static_cast<int>(out.size()))
        return std::nullopt;
    return out;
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

std::optional<ScoreTables> parseScoreReply(std::span<const uint8_t> bytes)
{
    if (bytes.size() != kScoreReplyBytes)
        return std::nullopt;
    ScoreTables tables;
    ByteReader in(bytes);
    for (int t = 0; t < kScoreTables; ++t) {
        const uint32_t count = in.readBigEndian(2);
        if (count > static_cast<uint32_t>(kScoreRows))
            return std::nullopt;
        tables.counts[t] = static_cast<int>(count);
        for (auto& row : tables.rows[t]) {
            const auto name = in.take(kScoreNameBytes);
            std::copy(name.begin(), name.end(), row.name.begin());
            row.name[kScoreNameBytes] = '\0';
            row.car = static_cast<int>(in.readBigEndian(1));
            const uint32_t whole = in.readBigEndian(4);
            const uint32_t fraction = in.readBigEndian(4);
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
        if (tables.rows[table][r].nameText() == name)
            position = r;
    }
    return position;
}

std::string scoreDateText(const ScoreRow& row)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", row.year % 10000, row.month % 100, row.day % 100);
    return text;
}

} // namespace engine
