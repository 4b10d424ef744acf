// wavgen: writes a WAV file of a tone or of noise.
//   wavgen tone HZ MS OUT [-r RATE] [-c CHANNELS] [-b BITS] [-f] [-a AMPLITUDE]
//   wavgen noise SEED MS OUT [same options]
// -f writes 32-bit float samples.
#include "wavgen.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Prints the usage text and returns exit status 2, which main returns for every malformed command
// line.
int Usage()
{
    std::fprintf(stderr,
                 "usage: wavgen tone HZ MS OUT [options]\n"
                 "       wavgen noise SEED MS OUT [options]\n"
                 "options: -r RATE  -c CHANNELS  -b BITS (8, 16, 24, 32)  -f (float)  -a AMPLITUDE (0..1)\n");
    return 2;
}

// Accepts text only when strtod consumed all of it and the value lies in lo..hi; "44100x" fails
// because end stops at 'x', and "" fails because end stays at text.
bool ParseNumber(const char* text, double lo, double hi, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && out >= lo && out <= hi;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return Usage();
    const std::string kind = argv[1];
    if (kind != "tone" && kind != "noise")
        return Usage();
    double first = 0, ms = 0;
    // The first number is a frequency up to 1e6 for tone, or a seed up to 2^32-1 for noise so the
    // later cast to uint32_t fits; MS is capped at one hour.
    if (!ParseNumber(argv[2], 0, kind == "tone" ? 1e6 : 4294967295.0, first) ||
        !ParseNumber(argv[3], 0, 3600000, ms))
        return Usage();
    const std::string out = argv[4];

    wavgen::Format format;
    double amplitude = 0.5;
    for (int i = 5; i < argc; ++i) {
        const std::string opt = argv[i];
        double v = 0;
        // -f takes no value and also sets 32 bits; a later -b with another width is refused by the
        // check after the loop.
        if (opt == "-f") {
            format.encoding = wavgen::Encoding::Float;
            format.bits = 32;
            continue;
        }
        // Every other option needs a value, so one left at the end of the line is a usage error.
        if (i + 1 >= argc)
            return Usage();
        const char* arg = argv[++i];
        if (opt == "-r" && ParseNumber(arg, 1, 384000, v))
            format.rate = static_cast<uint32_t>(v);
        else if (opt == "-c" && ParseNumber(arg, 1, 8, v))
            format.channels = static_cast<uint16_t>(v);
        else if (opt == "-b" && ParseNumber(arg, 8, 32, v) && static_cast<int>(v) % 8 == 0)
            format.bits = static_cast<uint16_t>(v);
        else if (opt == "-a" && ParseNumber(arg, 0, 1, v))
            amplitude = v;
        else
            return Usage();
    }
    if (format.encoding == wavgen::Encoding::Float && format.bits != 32)
        return Usage();

    // ms is truncated to whole milliseconds, and Noise takes ms before the seed, unlike Tone's
    // order.
    const auto bytes = kind == "tone" ? wavgen::Tone(format, first, static_cast<uint32_t>(ms), amplitude)
                                      : wavgen::Noise(format, static_cast<uint32_t>(ms),
                                                      static_cast<uint32_t>(first), amplitude);
    if (!wavgen::WriteFile(out, bytes)) {
        std::fprintf(stderr, "wavgen: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
