#pragma once

// Releases a reference-counted platform object, if any, and clears the pointer.
template <class T> void ReleaseAndClear(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}
