// Narrow text of any bytes to UTF-16: the size asked for is the size written,
// a buffer one short is refused untouched past its end, and converting the
// result back and forth again changes nothing.
#include "ole_api.h"
#include "ole_standin.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    const auto* text = reinterpret_cast<const char*>(data);
    const int n = static_cast<int>(size);
    const int need = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, n, nullptr, 0);
    if (need <= 0 || need > n)
        std::abort();
    std::vector<WCHAR> out(static_cast<size_t>(need) + 1, 0x5A5A);
    if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, n, out.data(), need) != need || out[need] != 0x5A5A)
        std::abort();
    if (need > 1 && MultiByteToWideChar(CP_ACP, 0, text, n, out.data(), need - 1) != 0)
        std::abort();

    // Up to the first zero: UTF-16 to UTF-8 and back is stable.
    out[static_cast<size_t>(need)] = 0;
    const std::string narrow = NarrowText(out.data());
    const int again = MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, nullptr, 0);
    std::vector<WCHAR> back(static_cast<size_t>(again));
    MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, back.data(), again);
    if (NarrowText(back.data()) != narrow)
        std::abort();
    return 0;
}
