#include "PDeviceListener.h"

#include <iterator>

namespace {

// The list is made by a static initializer and freed at exit; a listener that
// outlives it (a static destroyed later) finds it gone and leaves it alone.
struct ListHolder {
    std::list<DeviceListener*>* list = new std::list<DeviceListener*>;
    bool walking = false;
    ~ListHolder()
    {
        delete list;
        list = nullptr;
    }
};
ListHolder g_listeners;

} // namespace

std::list<DeviceListener*>* DeviceListenerList() { return g_listeners.list; }

DeviceListener::DeviceListener()
{
    if (g_listeners.list)
        position_ = g_listeners.list->insert(g_listeners.list->end(), this);
}

DeviceListener::~DeviceListener()
{
    if (!g_listeners.list)
        return;
    // During a walk the node stays (emptied) so that the walk's position holds.
    if (g_listeners.walking)
        *position_ = nullptr;
    else
        g_listeners.list->erase(position_);
}

namespace {

template <class F> void Walk(F&& call)
{
    auto& list = *g_listeners.list;
    if (list.empty())
        return;
    g_listeners.walking = true;
    const auto last = std::prev(list.end());
    for (auto it = list.begin();; ++it) {
        if (*it)
            call(*it);
        if (it == last)
            break;
    }
    g_listeners.walking = false;
    list.remove(nullptr);
}

} // namespace

HRESULT ResetDevice(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters)
{
    if (g_listeners.list)
        Walk([](DeviceListener* l) { l->OnLostDevice(); });
    const HRESULT hr = device->Reset(parameters);
    if (SUCCEEDED(hr) && g_listeners.list)
        Walk([](DeviceListener* l) { l->OnResetDevice(); });
    return hr;
}
