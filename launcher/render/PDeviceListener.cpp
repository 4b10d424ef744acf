/*
 * Keeps one list of device listeners per state and runs the lost-and-reset sequence over it.
 * Listeners may join or leave while a walk is running without breaking that walk.
 */
#include "PDeviceListener.h"

#include "PCoreParts.h"
#include "PRenderParts.h"

#include <iterator>

DeviceListeners& DeviceListeners::Of(RenderParts& parts)
{
    if (!parts.deviceListeners)
        parts.deviceListeners = std::make_shared<DeviceListeners>();
    return *parts.deviceListeners;
}

DeviceListener::DeviceListener(RenderParts& parts)
{
    DeviceListeners::Of(parts);
    listeners_ = parts.deviceListeners;
    auto& list = listeners_->list_;
    position_ = list.insert(list.end(), this);
}

DeviceListener::~DeviceListener()
{
    // During a walk the node stays (emptied) so that the walk's position holds.
    if (listeners_->walking_)
        *position_ = nullptr;
    else
        listeners_->list_.erase(position_);
}

template <class F> void DeviceListeners::Walk(F&& call)
{
    if (list_.empty())
        return;
    walking_ = true;
    // The last node is fixed before the loop, and the loop stops there rather than at end().
    // Listeners pushed to the back during the walk are therefore not reached.
    const auto last = std::prev(list_.end());
    for (auto it = list_.begin();; ++it) {
        if (*it)
            call(*it);
        if (it == last)
            break;
    }
    walking_ = false;
    // Drops the nodes that destructors emptied during the walk, now that no iterator into the list
    // is in use.
    list_.remove(nullptr);
}

HRESULT DeviceListeners::Reset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters)
{
    Walk([](DeviceListener* l) { l->OnLostDevice(); });
    const HRESULT hr = device->Reset(parameters);
    if (SUCCEEDED(hr))
        Walk([](DeviceListener* l) { l->OnResetDevice(); });
    return hr;
}

HRESULT ResetDevice(RenderParts& parts, IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters)
{
    return DeviceListeners::Of(parts).Reset(device, parameters);
}
