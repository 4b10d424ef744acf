// The unit assembler of session connections from arbitrary bytes. The first
// byte picks how the rest is cut into reads; the units must not depend on the
// cut, must agree with their headers, and must come out again when written
// back and read whole.
#include "net_units.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

using engine::NetItem;

// Feeds the bytes to one assembler in reads of `piece` bytes each; a piece larger than the input
// gives a single whole read.
std::vector<NetItem> assemble(std::span<const uint8_t> bytes, std::size_t piece)
{
    engine::UnitAssembler a;
    std::vector<NetItem> out;
    while (!bytes.empty()) {
        const std::size_t n = std::min(piece, bytes.size());
        std::span<const uint8_t> in = bytes.first(n);
        // `next` takes bytes from `in` and yields units until it has none ready; any bytes it
        // leaves in a read, unless it failed, abort, so it must buffer partial units itself.
        while (auto item = a.next(in))
            out.push_back(std::move(*item));
        if (!in.empty() && !a.failed())
            std::abort(); // bytes left behind
        bytes = bytes.subspan(n);
    }
    return out;
}

bool same(const NetItem& x, const NetItem& y)
{
    return x.kind == y.kind && x.word == y.word && x.operand == y.operand && x.payload == y.payload;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The piece size is 1 to 16; a first byte of 35 gives 1 + 35 % 16 = 4.
    const std::size_t piece = 1 + data[0] % 16;
    const std::span<const uint8_t> stream(data + 1, size - 1);
    const auto whole = assemble(stream, stream.size() + 1);
    const auto cut = assemble(stream, piece);
    if (whole.size() != cut.size())
        std::abort();
    std::vector<uint8_t> written;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const NetItem& item = whole[i];
        if (!same(item, cut[i]))
            std::abort();
        // A too-long unit may only be the last, and its length (`word` / 2) must exceed
        // `kNetMaxPayload`; it is not written back.
        if (item.kind == NetItem::Kind::TooLong) {
            if (i + 1 != whole.size() || item.word / 2 <= engine::kNetMaxPayload)
                std::abort();
            continue;
        }
        // A control word is odd, and its operand must be 0 unless the word takes one; only then is
        // the operand written.
        if (item.kind == NetItem::Kind::Control) {
            if (!(item.word & 1) || (!engine::controlHasOperand(item.word) && item.operand != 0))
                std::abort();
            engine::appendWord(written, item.word);
            if (engine::controlHasOperand(item.word))
                engine::appendWord(written, item.operand);
            continue;
        }
        // A data word is even and gives the payload length as `word` / 2, so word 10 needs exactly
        // 5 payload bytes, and never 0.
        if ((item.word & 1) || item.payload.empty() || item.payload.size() != item.word / 2)
            std::abort();
        engine::appendWord(written, item.word);
        engine::appendWord(written, item.operand);
        written.insert(written.end(), item.payload.begin(), item.payload.end());
    }
    auto again = assemble(written, written.size() + 1);
    std::size_t expected = whole.size();
    // The too-long unit was not written, so reading back yields one unit fewer.
    if (!whole.empty() && whole.back().kind == NetItem::Kind::TooLong)
        --expected;
    if (again.size() != expected)
        std::abort();
    for (std::size_t i = 0; i < again.size(); ++i) {
        if (!same(again[i], whole[i]))
            std::abort();
    }
    return 0;
}
