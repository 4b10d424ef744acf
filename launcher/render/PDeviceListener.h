#pragma once
// Objects holding device resources that a reset loses join one list for their
// whole life, so that the reset path can tell each of them before and after
// the device is reset.
#include "d3d9.h"

#include <list>

class DeviceListener {
  public:
    DeviceListener();
    virtual ~DeviceListener();
    DeviceListener(const DeviceListener&) = delete;
    DeviceListener& operator=(const DeviceListener&) = delete;

    // Release everything made in the default pool (and anything else a lost
    // device takes with it).
    virtual void OnLostDevice() = 0;
    // Make again what OnLostDevice released.
    virtual void OnResetDevice() = 0;

  private:
    std::list<DeviceListener*>::iterator position_;
};

// The live listeners in order of construction (raw pointers, no ownership).
// Null once the list was freed at program exit.
std::list<DeviceListener*>* DeviceListenerList();

// The reset path of a lost device: OnLostDevice on every listener in list
// order, Reset, then OnResetDevice in list order (only when the reset
// succeeded). The walk covers the listeners alive when it starts: one made
// meanwhile is not told, one destroyed meanwhile is skipped.
HRESULT ResetDevice(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters);
