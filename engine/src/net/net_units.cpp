/*
 * A state machine that assembles whole units from chunks split anywhere. next() follows expect_
 * from Header to Operand for control words with an operand, or from Header to Address to Payload
 * for data, then back to Header; takeWord keeps a partial big-endian word in wordBytes_ between
 * calls. Because this state persists, one assembler must see a stream's bytes in order, and each
 * call advances in past every byte it consumed.
 */
#include "net_units.h"

#include <algorithm>
#include <cstring>

namespace engine {

bool UnitAssembler::takeWord(std::span<const uint8_t>& in, uint32_t& word)
{
    // Takes only what the word still lacks: with 3 bytes buffered and 10 in, it takes one and
    // leaves 9.
    const std::size_t n = std::min(in.size(), wordBytes_.size() - wordHave_);
    std::memcpy(wordBytes_.data() + wordHave_, in.data(), n);
    wordHave_ += n;
    in = in.subspan(n);
    if (wordHave_ < wordBytes_.size())
        return false;
    wordHave_ = 0;
    word = (uint32_t(wordBytes_[0]) << 24) | (uint32_t(wordBytes_[1]) << 16) |
           (uint32_t(wordBytes_[2]) << 8) | uint32_t(wordBytes_[3]);
    return true;
}

std::optional<NetItem> UnitAssembler::next(std::span<const uint8_t>& in)
{
    while (!failed_ && !in.empty()) {
        uint32_t word = 0;
        switch (expect_) {
        case Expect::Header:
            if (!takeWord(in, word))
                break;
            header_ = word;
            // The whole odd W is compared against the NetControl values, which already are odd
            // words.
            if (word & 1) {
                if (controlHasOperand(word)) {
                    expect_ = Expect::Operand;
                    break;
                }
                NetItem item;
                item.word = word;
                return item;
            }
            // W / 2 is the payload length, so W = 200 means 100 bytes; the check comes before any
            // allocation.
            if (word / 2 > maxPayload_) {
                failed_ = true;
                NetItem item;
                item.kind = NetItem::Kind::TooLong;
                item.word = word;
                return item;
            }
            expect_ = Expect::Address;
            break;
        case Expect::Operand: {
            if (!takeWord(in, word))
                break;
            expect_ = Expect::Header;
            NetItem item;
            item.word = header_;
            item.operand = word;
            return item;
        }
        case Expect::Address:
            if (!takeWord(in, word))
                break;
            address_ = word;
            if (header_ == 0) {
                expect_ = Expect::Header;
                break;
            }
            payload_.resize(header_ / 2);
            payloadHave_ = 0;
            expect_ = Expect::Payload;
            break;
        case Expect::Payload: {
            const std::size_t n = std::min(in.size(), payload_.size() - payloadHave_);
            std::memcpy(payload_.data() + payloadHave_, in.data(), n);
            payloadHave_ += n;
            in = in.subspan(n);
            if (payloadHave_ < payload_.size())
                break;
            expect_ = Expect::Header;
            NetItem item;
            item.kind = NetItem::Kind::Data;
            item.word = header_;
            item.operand = address_;
            // payload_ is reset after the move so the next resize starts from an empty vector.
            item.payload = std::move(payload_);
            payload_ = {};
            return item;
        }
        }
    }
    // Also reached at once when failed_ is set, leaving in untouched.
    return std::nullopt;
}

} // namespace engine
