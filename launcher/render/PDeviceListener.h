#pragma once
// Objects holding device resources that a reset loses join their state's list
// for their whole life, so that the reset path can tell each of them before
// and after the device is reset.
#include "d3d9.h"

#include <list>
#include <memory>

class DeviceListener;
struct RenderParts;

// The live listeners of a state in order of construction (raw pointers, no
// ownership). Each listener holds the list too, so that one kept past its
// state still leaves it.
class DeviceListeners {
  public:
    // The list of the state's render parts, made with its first listener.
    static DeviceListeners& Of(RenderParts& parts);

    const std::list<DeviceListener*>& Members() const { return list_; }

    // The reset path of a lost device: OnLostDevice on every listener in
    // list order, Reset, then OnResetDevice in list order (only when the
    // reset succeeded). The walk covers the listeners alive when it starts:
    // one made meanwhile is not told, one destroyed meanwhile is skipped.
    HRESULT Reset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters);

  private:
    friend class DeviceListener;
    template <class F> void Walk(F&& call);

    std::list<DeviceListener*> list_;
    bool walking_ = false;
};

class DeviceListener {
  public:
    // A listener of the state whose render parts these are.
    explicit DeviceListener(RenderParts& parts);
    virtual ~DeviceListener();
    DeviceListener(const DeviceListener&) = delete;
    DeviceListener& operator=(const DeviceListener&) = delete;

    // Release everything made in the default pool (and anything else a lost
    // device takes with it).
    virtual void OnLostDevice() = 0;
    // Make again what OnLostDevice released.
    virtual void OnResetDevice() = 0;

  private:
    std::shared_ptr<DeviceListeners> listeners_;
    std::list<DeviceListener*>::iterator position_;
};

// The reset of a lost device with the listeners of the state's render parts
// told around it (DeviceListeners::Reset).
HRESULT ResetDevice(RenderParts& parts, IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters);
