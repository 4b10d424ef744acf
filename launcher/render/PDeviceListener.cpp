#include "PDeviceListener.h"

#include <iterator>

namespace {

// The list is made before any listener can exist (by the first listener made
// during static initialisation, or else by the initializer below) and freed
// at exit; a listener that outlives it (a static destroyed later) finds it
// gone and leaves it alone. Plain pointers and flags stay readable then.
// Not process state: each listener enters and leaves with its owner.
std::list<DeviceListener*>* g_list = nullptr;
bool g_freed = false;
bool g_walking = false;

std::list<DeviceListener*>* List()
{
    if (!g_list && !g_freed)
        g_list = new std::list<DeviceListener*>;
    return g_list;
}

struct ListLifetime {
    ListLifetime() { List(); }
    ~ListLifetime()
    {
        delete g_list;
        g_list = nullptr;
        g_freed = true;
    }
} g_lifetime;

} // namespace

std::list<DeviceListener*>* DeviceListenerList()
{
    return g_list;
}

DeviceListener::DeviceListener()
{
    if (auto* list = List())
        position_ = list->insert(list->end(), this);
}

DeviceListener::~DeviceListener()
{
    if (!g_list)
        return;
    // During a walk the node stays (emptied) so that the walk's position holds.
    if (g_walking)
        *position_ = nullptr;
    else
        g_list->erase(position_);
}

namespace {

template <class F> void Walk(F&& call)
{
    auto& list = *g_list;
    if (list.empty())
        return;
    g_walking = true;
    const auto last = std::prev(list.end());
    for (auto it = list.begin();; ++it) {
        if (*it)
            call(*it);
        if (it == last)
            break;
    }
    g_walking = false;
    list.remove(nullptr);
}

} // namespace

HRESULT ResetDevice(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters)
{
    if (g_list)
        Walk([](DeviceListener* l) { l->OnLostDevice(); });
    const HRESULT hr = device->Reset(parameters);
    if (SUCCEEDED(hr) && g_list)
        Walk([](DeviceListener* l) { l->OnResetDevice(); });
    return hr;
}
