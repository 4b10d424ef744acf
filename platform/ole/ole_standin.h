#pragma once
// The state of the COM/OLE stand-in and its fake web browser control, for
// tests: how often COM and OLE were initialised and uninitialised, failures to
// inject, and a record of everything the host did with the last browser and
// what its sites answered. Each call is also written to PlatformLog().
#include "ole_api.h"

#include <memory>
#include <string>
#include <vector>

// What a container asked of one browser control, and what the container's
// sites answered when the control called them.
struct BrowserRecord {
    // OleCreate.
    DWORD renderOption = 0;
    bool formatGiven = false;
    IOleClientSite* createSite = nullptr;
    IStorage* createStorage = nullptr;
    // SetHostNames, as UTF-8.
    std::string containerApp;
    std::string containerObject;
    int containedCalls = 0;
    bool contained = false;
    // DoVerb.
    int doVerbCalls = 0;
    LONG verb = 0;
    bool verbMessageGiven = false;
    IOleClientSite* activeSite = nullptr;
    LONG verbIndex = 0;
    HWND parent = nullptr;
    RECT posRect;
    // The site's answers during activation.
    HRESULT siteQueryResult = 0;
    HRESULT siteWindowResult = 0;
    HWND siteWindow = nullptr;
    HRESULT canActivateResult = 0;
    HRESULT onActivateResult = 0;
    HRESULT windowContextResult = 0;
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document = nullptr;
    RECT contextPos;
    RECT contextClip;
    OLEINPLACEFRAMEINFO frameInfo;
    HRESULT frameWindowResult = 0;
    HWND frameWindow = nullptr;
    HRESULT uiActivateResult = 0;
    HRESULT showObjectResult = 0;
    bool inPlaceActive = false;
    // IWebBrowser2.
    int webBrowserQueries = 0;
    long left = -1, top = -1, width = -1, height = -1;
    int navigateCalls = 0;
    std::string address; // the URL given to Navigate2, as UTF-8
    VARTYPE addressType = VT_EMPTY;
    bool otherArgumentsEmpty = false;
    // End of life.
    int closeCalls = 0;
    DWORD closeOption = 0xFFFFFFFFu;
    HRESULT uiDeactivateResult = 0;
    HRESULT inPlaceDeactivateResult = 0;
    LONG refCount = 0;
    bool destroyed = false;
    bool closedBeforeDestroyed = false;
};

struct OleStandIn {
    int coInitialize = 0;
    int coUninitialize = 0;
    int oleInitialize = 0;
    int oleUninitialize = 0;
    // Calls to OleUninitialize without a matching OleInitialize.
    int unbalancedOleUninitialize = 0;

    // Failures to inject.
    bool failCreate = false;       // OleCreate of the browser fails (no control)
    bool lacksWebBrowser2 = false; // the control does not offer IWebBrowser2

    // Every browser created, oldest first; records outlive their controls.
    std::vector<std::shared_ptr<BrowserRecord>> browsers;
    BrowserRecord* LastBrowser() const { return browsers.empty() ? nullptr : browsers.back().get(); }
};

OleStandIn& Ole();
// Back to the state at program start.
void ResetOleStandIn();

// UTF-16 to UTF-8, for records and logs.
std::string NarrowText(const OLECHAR* text);
