// Score replies from arbitrary bytes. The input is read as it came and once
// more fitted to the reply's length (cut, or repeated), so that the tables
// themselves are explored. A reply is accepted exactly when every row count is
// at most 25, and what it gives stays within its fields.
#include "laps.h"
#include "ohs_protocol.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace engine;

void check(std::span<const uint8_t> bytes)
{
    const auto tables = parseScoreReply(bytes);
    bool countsFit = bytes.size() == kScoreReplyBytes;
    for (std::size_t t = 0; countsFit && t < kScoreTables; ++t)
        countsFit = (bytes[t * kScoreTableBytes] << 8 | bytes[t * kScoreTableBytes + 1]) <= kScoreRows;
    if (tables.has_value() != countsFit)
        std::abort();
    if (!tables)
        return;
    for (int t = 0; t < kScoreTables; ++t) {
        if (tables->counts[t] < 0 || tables->counts[t] > kScoreRows)
            std::abort();
        for (const ScoreRow& row : tables->rows[t]) {
            if (row.nameText().size() > static_cast<std::size_t>(kScoreNameBytes) || row.car > 255 ||
                !(row.time >= 0 && row.time <= 4294967296.0) || row.year > 0xFFFF)
                std::abort();
            if (hundredthsText(row.time).empty() || scoreDateText(row).size() != 10)
                std::abort();
        }
        const int position = scorePosition(*tables, t, tables->rows[t][0].nameText());
        if (position < 0 || position >= kScoreRows)
            std::abort(); // the first row's own name is found
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check({data, size});
    if (size == 0 || size == kScoreReplyBytes)
        return 0;
    std::vector<uint8_t> fitted(kScoreReplyBytes);
    for (std::size_t i = 0; i < fitted.size(); ++i)
        fitted[i] = data[i % size];
    check(fitted);
    return 0;
}
