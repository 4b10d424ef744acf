// A part-animation file from arbitrary bytes. Every track it gives can make a
// pass: stepped with short and very long frames, looping or not, its key index
// stays within the keys and each step ends.
#include "PGameObject.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PPartAnimation.h"
#include "PRdfLoader.h"
#include "PResourceFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPResourceFile file(ProcessContext().files, "", false);
    file.SetData(data, size);
    PRdfLoader::PartAnimations tracks;
    PRdfLoader::ReadPartAnimations(ProcessContext().objects, ProcessContext().clocks, file, tracks);
    CPGameObject target(ProcessContext().objects, "target");
    int round = 0;
    for (auto& [name, track] : tracks) {
        if (!track->IsPlayable())
            std::abort();
        track->SetTarget(&target);
        track->SetLooping(round++ % 2 == 0);
        const int32_t last = static_cast<int32_t>(track->GetKeys().size()) - 2;
        for (float step : {0.01f, 0.5f, 1e6f, 3e38f, 0.25f}) {
            ProcessContext().clocks.frameTime = step;
            if (!track->IsDead())
                track->Update();
            if (track->GetKeyIndex() < 0 || track->GetKeyIndex() > last)
                std::abort();
        }
    }
    ProcessContext().clocks.frameTime = 0.0f;
    return 0;
}
