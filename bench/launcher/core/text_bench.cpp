// Logical lines and tokens per second, against a plain getline-and-split of
// the same text.
#include "PTextFile.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {
// Builds the test text: a section header before every 50th data line, each data line holding five
// comma-separated fields with spaces around them and ending in CRLF; 20,000 data lines give 20,400
// lines in all.
std::string MakeText(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i) {
        if (i % 50 == 0)
            text += "[Section" + std::to_string(i) + "]\r\n";
        text += "  mesh" + std::to_string(i) + " , texture_" + std::to_string(i) +
                ".tga , 1.50 , 2.25 , shared\r\n";
    }
    return text;
}

const std::string& Text()
{
    // Built once on first call and shared by both benchmarks, so neither one times the building.
    static const std::string text = MakeText(20000);
    return text;
}

void BM_TextFileAndTokenizer(benchmark::State& state)
{
    const std::string& text = Text();
    // The count accumulates over all iterations, so items processed reports the total lines read
    // and the rate becomes lines per second.
    size_t lines = 0;
    for (auto _ : state) {
        CPTextFile file(text.data(), text.size());
        std::string line, token;
        size_t tokens = 0;
        while (file.GetLine(line)) {
            ++lines;
            // The line is split on commas only, so the surrounding spaces stay inside the tokens,
            // as they do in the getline version.
            CPTokenizer tok(line, ",", false);
            while (tok.NextToken(token))
                ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetItemsProcessed(static_cast<int64_t>(lines));
}
BENCHMARK(BM_TextFileAndTokenizer)->Unit(benchmark::kMillisecond);

void BM_GetlineAndSplit(benchmark::State& state)
{
    const std::string& text = Text();
    size_t lines = 0;
    for (auto _ : state) {
        std::istringstream in(text);
        std::string line, token;
        size_t tokens = 0;
        // std::getline splits on '\n' alone, so each line here keeps its trailing '\r' inside the
        // last field.
        while (std::getline(in, line)) {
            ++lines;
            std::istringstream fields(line);
            while (std::getline(fields, token, ','))
                ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetItemsProcessed(static_cast<int64_t>(lines));
}
BENCHMARK(BM_GetlineAndSplit)->Unit(benchmark::kMillisecond);
} // namespace
