// Sound files decoded through libsndfile over arbitrary bytes: each is
// refused with a reason, or gives 1 to 8 channels at a rate the mix takes
// and whole frames.
#include "mixer.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string why;
    const auto pcm = mixer::DecodeMemory({data, size}, &why);
    if (!pcm) {
        if (why.empty())
            std::abort();
        return 0;
    }
    if (pcm->channels < 1 || pcm->channels > mixer::kMaxChannels || pcm->rate < mixer::kMinRate ||
        pcm->rate > mixer::kMaxRate || pcm->Frames() == 0 ||
        pcm->samples.size() != pcm->Frames() * static_cast<size_t>(pcm->channels))
        std::abort();
    return 0;
}
