#include "call_log.h"
#include "failure_plan.h"
#include "ref_counted.h"
#include "riff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(CallLog, KeepsTheLatestLinesUpToItsLimit)
{
    CallLog log(3);
    std::vector<std::string> seen;
    log.SetObserver([&](const std::string& line) { seen.push_back(line); });
    for (const char* line : {"a", "b", "c"})
        log.Add(line);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"a", "b", "c"})) << "up to the limit nothing goes";
    log.Add("d");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"b", "c", "d"})) << "past it the oldest goes";
    EXPECT_EQ(seen.size(), 4u) << "the observer sees every line";
    EXPECT_TRUE(log.Contains("d"));
    EXPECT_FALSE(log.Contains("a"));
}

TEST(CallLog, CountsAndMatchesByPrefixAndFormatsResults)
{
    CallLog log;
    EXPECT_EQ(LogResult(log, "Play(1)", 0x88780032u), 0x88780032u);
    log.Add("Stop");
    log.Add("Play(2)=00000000");
    EXPECT_EQ(log.Entries().front(), "Play(1)=88780032");
    EXPECT_EQ(log.CountPrefix("Play"), 2u);
    EXPECT_EQ(log.Matching({"Stop", "Play(2"}), (std::vector<std::string>{"Stop", "Play(2)=00000000"}));
    log.Clear();
    EXPECT_TRUE(log.Entries().empty());
}

TEST(FailurePlan, FailsTheAskedNumberOfCallsThenWorks)
{
    FailurePlan plan;
    plan.FailNext("Lock", 2);
    plan.FailNext("Play", 1);
    plan.FailNext("Stop", 0);
    EXPECT_TRUE(plan.ShouldFail("Lock"));
    EXPECT_TRUE(plan.ShouldFail("Lock"));
    EXPECT_FALSE(plan.ShouldFail("Lock")) << "two failures, not three";
    EXPECT_FALSE(plan.ShouldFail("Stop")) << "zero times fails nothing";
    plan.FailNext("Play", -1);
    EXPECT_FALSE(plan.ShouldFail("Play")) << "a count below one takes the request back";
    plan.FailNext("Play", 1);
    plan.Clear();
    EXPECT_FALSE(plan.ShouldFail("Play"));
}

namespace {
struct Counted : RefCounted<Counted> {
    explicit Counted(int* gone, uint32_t initial = 1) : RefCounted<Counted>(initial), gone_(gone) {}
    ~Counted() { ++*gone_; }
    int* gone_;
};
} // namespace

TEST(RefCounted, DeletesAtTheLastRelease)
{
    int gone = 0;
    auto* c = new Counted(&gone);
    EXPECT_EQ(c->DoAddRef(), 2u);
    EXPECT_EQ(c->DoRelease(), 1u);
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(c->DoRelease(), 0u);
    EXPECT_EQ(gone, 1);

    auto* z = new Counted(&gone, 0);
    EXPECT_EQ(z->DoAddRef(), 1u) << "a count that starts at zero is the first holder's";
    EXPECT_EQ(z->DoRelease(), 0u);
    EXPECT_EQ(gone, 2);
}

namespace {
std::vector<uint8_t> Bytes(std::initializer_list<std::string> parts)
{
    std::vector<uint8_t> out;
    for (const std::string& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
std::string Le(uint32_t v)
{
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}
} // namespace

TEST(Riff, WalksChunksWithPadsAndListTypes)
{
    // "abcd" with 3 bytes and its pad, a LIST "INFO" with one byte inside, no pad after the last.
    const auto f = Bytes({"RIFF", Le(4 + 8 + 4 + 8 + 5), "TEST", "abcd", Le(3), "xyz", std::string(1, '\0'),
                          "LIST", Le(5), "INFO", "q"});
    const auto top = riff::Form(f, riff::Tag('T', 'E', 'S', 'T'));
    ASSERT_TRUE(top);
    ASSERT_EQ(top->size(), 2u);
    EXPECT_EQ((*top)[0].id, riff::Tag('a', 'b', 'c', 'd'));
    EXPECT_EQ((*top)[0].data, 20u);
    EXPECT_EQ((*top)[0].size, 3u);
    EXPECT_EQ((*top)[1].id, riff::kList);
    EXPECT_EQ((*top)[1].type, riff::Tag('I', 'N', 'F', 'O'));
    EXPECT_EQ((*top)[1].data, 36u);
    EXPECT_EQ((*top)[1].size, 1u);
    EXPECT_FALSE(riff::Form(f, riff::Tag('A', 'V', 'I', ' '))) << "another form";
}

TEST(Riff, RefusesChunksThatOverrunAtTheirBoundary)
{
    // A chunk of 4 bytes in a body of exactly 12: it fits; one byte more does not.
    const auto fits = Bytes({"abcd", Le(4), "wxyz"});
    EXPECT_TRUE(riff::Chunks(fits, 0, fits.size()));
    const auto over = Bytes({"abcd", Le(5), "wxyz"});
    EXPECT_FALSE(riff::Chunks(over, 0, over.size()));
    EXPECT_FALSE(riff::Chunks(fits, 0, 7)) << "a header cut short";
    const auto shortList = Bytes({"LIST", Le(3), "abc"});
    EXPECT_FALSE(riff::Chunks(shortList, 0, shortList.size())) << "a list without room for its type";
    const auto size = Bytes({"RIFF", Le(4 + 12), "TEST", "abcd", Le(4), "wxyz"});
    EXPECT_TRUE(riff::Form(size, riff::Tag('T', 'E', 'S', 'T')));
    auto bigger = size;
    bigger[4] += 1;
    EXPECT_FALSE(riff::Form(bigger, riff::Tag('T', 'E', 'S', 'T'))) << "a form size one past the file";
    const auto h = riff::ReadHeader(reinterpret_cast<const uint8_t*>("abcd\x05\0\0\0"));
    EXPECT_EQ(h.Padded(), 6u);
}

// A form whose size claims 1 to 8 bytes past the file, its last chunk claiming
// the same bytes, is refused; one that ends with the file is taken.
TEST(Riff, RefusesAFormSizeUpToAHeaderPastTheFile)
{
    for (uint32_t past = 0; past <= 8; ++past) {
        SCOPED_TRACE(past);
        const auto f = Bytes({"RIFF", Le(4 + 12 + past), "TEST", "abcd", Le(4 + past), "wxyz"});
        EXPECT_EQ(riff::Form(f, riff::Tag('T', 'E', 'S', 'T')).has_value(), past == 0);
    }
}

// The walk reads no header past the bytes it was given: each is cut from a
// longer buffer whose next bytes would make a well-formed chunk or form.
TEST(Riff, ReadsNoHeaderPastTheBytesGiven)
{
    const auto whole = Bytes({"RIFF", Le(4), "TEST", "abcd", Le(0), "LIST", Le(4), "INFO"});
    const std::span<const uint8_t> all(whole);
    for (size_t size = 0; size < 12; ++size) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> exact(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(riff::Form(exact, riff::Tag('T', 'E', 'S', 'T')));
        EXPECT_FALSE(riff::Form(all.first(size), riff::Tag('T', 'E', 'S', 'T')));
    }
    EXPECT_TRUE(riff::Form(all.first(12), riff::Tag('T', 'E', 'S', 'T')));
    // Chunks from 12: a header of 0 to 7 bytes before the end is refused; the
    // whole header of an empty chunk is taken.
    for (size_t end = 13; end < 20; ++end) {
        SCOPED_TRACE(end);
        EXPECT_FALSE(riff::Chunks(all.first(end), 12, end));
    }
    const auto empty = riff::Chunks(all.first(20), 12, 20);
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->size(), 1u);
    EXPECT_EQ((*empty)[0].size, 0u);
    // A list needs its four bytes of type inside what was given.
    for (size_t end = 28; end < 32; ++end) {
        SCOPED_TRACE(end);
        EXPECT_FALSE(riff::Chunks(all.first(end), 20, end));
    }
    const auto list = riff::Chunks(all.first(32), 20, 32);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].type, riff::Tag('I', 'N', 'F', 'O'));
}
