#pragma once
// The online score service's protocol. A request is a GET of the service's
// base address, with "?data=" and 64 lower-case hex digits of an enciphered
// 32-byte block when a best lap is submitted. The reply is 16,848 bytes: 24
// tables of 702 bytes, each a 2-byte row count (at most 25) and 25 rows of 28
// bytes. Numbers big-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr int kScoreTables = 24;
inline constexpr int kScoreRows = 25;
inline constexpr int kScoreNameBytes = 15;
inline constexpr std::size_t kScoreRowBytes = 28;
// Score times carry their fraction in units of 2^-32 seconds.
inline constexpr double kTwoTo32 = 4294967296.0;
inline constexpr std::size_t kScoreTableBytes = 2 + kScoreRows * kScoreRowBytes; // 702
inline constexpr std::size_t kScoreReplyBytes = kScoreTables * kScoreTableBytes; // 16848
// The table index that names no table (no track loaded).
inline constexpr int kNoScoreTable = 24;

using ScoreKey = std::array<uint8_t, 16>;
using RequestBlock = std::array<uint8_t, 32>;

struct ScoreRow {
    std::array<char, kScoreNameBytes + 1> name{}; // always zero-terminated
    int car = 0;
    double time = 0; // seconds
    uint8_t month = 0;
    uint8_t day = 0;
    int year = 0;

    std::string_view nameText() const { return name.data(); }
};

struct ScoreTables {
    std::array<std::array<ScoreRow, kScoreRows>, kScoreTables> rows{};
    std::array<int, kScoreTables> counts{};
};

// What a request submits.
struct ScoreSubmission {
    std::string_view name;
    int car = 0;
    double time = 0; // seconds, 0 <= time < 2^32
    int table = kNoScoreTable;
};

// Where the fields of the request block stand: the version text, the name
// (15 bytes), the car (1), whole seconds (4), the fraction (4), the table (2).
inline constexpr char kRequestVersion[] = "1.0200";
inline constexpr std::size_t kRequestVersionBytes = 6;
inline constexpr std::size_t kRequestNameAt = 6;
inline constexpr std::size_t kRequestCarAt = 21;
inline constexpr std::size_t kRequestSecondsAt = 22;
inline constexpr std::size_t kRequestFractionAt = 26;
inline constexpr std::size_t kRequestTableAt = 30;

// The 32-byte block before enciphering: "1.0200", the name's first 15 bytes
// padded with zeros, the car's low byte, whole seconds and the fraction in
// 1/2^32 (rounded), the table index.
RequestBlock buildRequestBlock(const ScoreSubmission& submission);

// A deciphered request block read back, as the service reads it.
struct ScoreRequest {
    std::string name; // the bytes of the name field before its first zero byte
    int car = 0;
    uint32_t seconds = 0;
    uint32_t fraction = 0; // in 1/2^32 s
    int table = 0;
};

// The fields of a deciphered block, in the order `buildRequestBlock` writes
// them. Nothing, with `problem` saying why, when the block does not begin with
// the version text (as a block enciphered under another key does not), the
// name is empty, or a byte other than zero follows the name in its field.
std::optional<ScoreRequest> parseRequestBlock(const RequestBlock& block, std::string& problem);

// AES-128 in ECB mode: both 16-byte halves enciphered independently under
// `key`. Nothing when the cipher cannot be set up.
std::optional<RequestBlock> encipherRequestBlock(const RequestBlock& block, const ScoreKey& key);
// The inverse, as the service reads a request.
std::optional<RequestBlock> decipherRequestBlock(const RequestBlock& block, const ScoreKey& key);

// Lower-case hex, high nibble first.
std::string hexText(std::span<const uint8_t> bytes);

// The bytes that exactly 2 * out.size() hex digits (either case) spell, high
// nibble first; false, with `out` unspecified, for any other text.
bool parseHex(std::string_view text, std::span<uint8_t> out);

// A key written as 32 hex digits, blanks and line breaks around them allowed.
std::optional<ScoreKey> parseScoreKey(std::string_view text);

// A row as the service sends it: the time in whole seconds and 1/2^32.
struct ScoreRecord {
    std::string_view name; // its first 15 bytes are sent, padded with zeros
    int car = 0;           // its low byte is sent
    uint32_t seconds = 0;
    uint32_t fraction = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint16_t year = 0;
};

// Appends one table of the reply: the row count and kScoreRows rows, the
// records first (at most kScoreRows of them), zero rows after them.
void appendScoreTable(std::vector<uint8_t>& out, std::span<const ScoreRecord> records);

// The whole reply, or nothing when its length is not kScoreReplyBytes or a row
// count is above 25. Rows beyond a table's count are read like the others.
std::optional<ScoreTables> parseScoreReply(std::span<const uint8_t> bytes);

// The index of the last row of table `table` whose name equals the first 15
// bytes of `player` (as zero-terminated texts); -1 when none does or `table`
// names no table. Rows beyond the count take part.
int scorePosition(const ScoreTables& tables, int table, std::string_view player);

// "YYYY-MM-DD" from the year modulo 10000, month and day modulo 100.
std::string scoreDateText(const ScoreRow& row);

} // namespace engine
