#pragma once
// Units on a session connection. Every unit starts with a 32-bit big-endian
// word W. An odd W is a control unit of type W >> 1; ping reply, own slot,
// slot joined and slot left carry one more word, their operand; other odd
// words stand alone. An even W is a data unit: an address word, then W / 2
// payload bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine {

enum NetControl : uint32_t {
    kControlPing = 1,
    kControlPingReply = 3,
    kControlStart = 5,
    kControlStop = 7,
    kControlOwnSlot = 9,
    kControlSlotJoined = 11,
    kControlSlotLeft = 13,
};

// The largest payload a connection accepts: a name or a chat line is far
// smaller. A longer unit ends the connection.
constexpr std::size_t kNetMaxPayload = 64 * 1024;

constexpr bool controlHasOperand(uint32_t word)
{
    return word == kControlPingReply || word == kControlOwnSlot || word == kControlSlotJoined ||
           word == kControlSlotLeft;
}

struct NetItem {
    enum class Kind { Control, Data, TooLong };
    Kind kind = Kind::Control;
    uint32_t word = 0;    // W as it arrived
    uint32_t operand = 0; // the operand of a control unit, the address of a data unit
    std::vector<uint8_t> payload;
};

// Assembles units from bytes that arrive in pieces of any size.
class UnitAssembler {
  public:
    explicit UnitAssembler(std::size_t maxPayload = kNetMaxPayload) : maxPayload_(maxPayload) {}

    // Takes bytes from the front of `in` until one unit is complete, and
    // returns it; nothing when `in` ran out first. A data unit of length 0 is
    // consumed and never returned. A data unit longer than the limit is
    // returned as TooLong, after which the assembler takes nothing more.
    std::optional<NetItem> next(std::span<const uint8_t>& in);

    bool failed() const { return failed_; }

  private:
    enum class Expect { Header, Operand, Address, Payload };

    bool takeWord(std::span<const uint8_t>& in, uint32_t& word);

    std::size_t maxPayload_;
    Expect expect_ = Expect::Header;
    std::array<uint8_t, 4> wordBytes_{};
    std::size_t wordHave_ = 0;
    uint32_t header_ = 0;
    uint32_t address_ = 0;
    std::vector<uint8_t> payload_;
    std::size_t payloadHave_ = 0;
    bool failed_ = false;
};

inline void appendWord(std::vector<uint8_t>& out, uint32_t w)
{
    out.push_back(static_cast<uint8_t>(w >> 24));
    out.push_back(static_cast<uint8_t>(w >> 16));
    out.push_back(static_cast<uint8_t>(w >> 8));
    out.push_back(static_cast<uint8_t>(w));
}

inline std::array<uint8_t, 8> wordPair(uint32_t first, uint32_t second)
{
    return {static_cast<uint8_t>(first >> 24),  static_cast<uint8_t>(first >> 16),
            static_cast<uint8_t>(first >> 8),   static_cast<uint8_t>(first),
            static_cast<uint8_t>(second >> 24), static_cast<uint8_t>(second >> 16),
            static_cast<uint8_t>(second >> 8),  static_cast<uint8_t>(second)};
}

} // namespace engine
