// Reads path records from arbitrary bytes; every path that reads is searched
// from several nodes and positions. The ring must stay closed, every search
// must end, and what the search answers must be a node of the ring.
#include "PLauncherContext.h"
#include "PResourceFile.h"
#include "PSpline.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LauncherContext context;
    CPResourceFile file(ProcessContext().files, "fuzz", false);
    file.SetData(data, size);
    for (int record = 0; record < 4 && !file.Overrun(); ++record) {
        CPSpline spline(context.objects);
        if (!spline.Read(file, context, context)) {
            if (spline.GetFirstNode() || !spline.GetNodes().empty())
                std::abort();
            continue;
        }
        std::unordered_set<const CPLine*> ring;
        const CPLine* n = spline.GetFirstNode();
        do {
            if (!n || !n->next || n->next->prev != n || ring.size() > spline.GetNodes().size())
                std::abort();
            ring.insert(n);
            n = n->next;
        } while (n != spline.GetFirstNode());

        // Positions and radii from the bytes, searched from a few nodes.
        for (size_t k = 0; k + 12 <= size && k < 96; k += 12) {
            float p[3];
            std::memcpy(p, data + k, sizeof p);
            for (float& v : p)
                if (!std::isfinite(v))
                    v = 0;
            CPLine* cursor = spline.GetNodes()[k % spline.GetNodes().size()].get();
            if (!ring.count(cursor))
                cursor = spline.GetFirstNode();
            float radius = std::fabs(p[2]) < 1e6f ? std::fabs(p[2]) : 10.0f;
            spline.FindNodeAngle(Vector3(p[0], p[1], 0), radius, static_cast<int32_t>(data[k] % 4), cursor);
            if (!ring.count(cursor) || spline.GetCurrentNode() != cursor)
                std::abort();
        }
    }
    return 0;
}
