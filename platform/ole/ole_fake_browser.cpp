// The fake web browser control: it behaves towards its container as the
// launcher relies on a browser control behaving (in-place activation through
// the container's sites, sizing, navigation, close, reference counting) and
// records all of it in a BrowserRecord.
#include "ole_api.h"
#include "ole_standin.h"
#include "win_log.h"

#include <cstdio>

namespace {
// Formats an HRESULT as eight upper-case hex digits for the log, so S_OK reads "0x00000000".
std::string Hex(HRESULT hr)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(hr));
    return buf;
}

// One object answers for three interfaces. Apart from the site it activated in, all of its state
// lives in the shared BrowserRecord, which tests can still read after the control deletes itself.
class FakeWebBrowser final : public IOleObject, public IWebBrowser2, public IRunnableObject {
  public:
    // Born with no reference: the first QueryInterface takes it.
    explicit FakeWebBrowser(std::shared_ptr<BrowserRecord> record) : rec_(std::move(record))
    {
        // Overwrites the record's count, so OleCreate's QueryInterface leaves exactly one
        // reference for the caller.
        rec_->refCount = 0;
    }
    FakeWebBrowser(const FakeWebBrowser&) = delete;
    FakeWebBrowser& operator=(const FakeWebBrowser&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // IUnknown is answered with the IOleObject pointer, so every IUnknown query yields the
        // same address.
        if (riid == IID_IUnknown || riid == IID_IOleObject)
            *object = static_cast<IOleObject*>(this);
        else if (riid == IID_IRunnableObject)
            *object = static_cast<IRunnableObject*>(this);
        else if (riid == IID_IWebBrowser2) {
            // Counted before the injected failure is checked, so a test can see the query even
            // when lacksWebBrowser2 refuses it.
            ++rec_->webBrowserQueries;
            if (!Ole().lacksWebBrowser2)
                *object = static_cast<IWebBrowser2*>(this);
        }
        if (!*object)
            return E_NOINTERFACE;
        // Only a successful query adds a reference. On E_NOINTERFACE the output stays null and the
        // count is unchanged.
        AddRef();
        return S_OK;
    }

    ULONG AddRef() override { return static_cast<ULONG>(++rec_->refCount); }

    ULONG Release() override
    {
        const LONG left = --rec_->refCount;
        PlatformLog().Add("browser Release -> " + std::to_string(left));
        if (left == 0) {
            rec_->destroyed = true;
            // True only if Close ran at least once before the last reference went.
            rec_->closedBeforeDestroyed = rec_->closeCalls > 0;
            delete this;
        }
        // A count driven below zero is reported as 0.
        return static_cast<ULONG>(left < 0 ? 0 : left);
    }

    // IOleObject
    HRESULT SetHostNames(LPCOLESTR app, LPCOLESTR object) override
    {
        rec_->containerApp = NarrowText(app);
        rec_->containerObject = NarrowText(object);
        PlatformLog().Add("IOleObject::SetHostNames " + rec_->containerApp + ", " + rec_->containerObject);
        return S_OK;
    }

    HRESULT Close(DWORD option) override
    {
        PlatformLog().Add("IOleObject::Close " + std::to_string(option));
        ++rec_->closeCalls;
        rec_->closeOption = option;
        // Runs only if DoVerb completed activation and the site is still held. UI deactivation
        // comes before in-place deactivation, and both answers are kept.
        if (rec_->inPlaceActive && site_) {
            rec_->uiDeactivateResult = site_->OnUIDeactivate(FALSE);
            rec_->inPlaceDeactivateResult = site_->OnInPlaceDeactivate();
            rec_->inPlaceActive = false;
        }
        // A closed control lets go of its container.
        site_ = nullptr;
        return S_OK;
    }

    // Records every argument. Then, only for OLEIVERB_SHOW with a client site, it walks the
    // in-place activation handshake and keeps each answer the site gives.
    HRESULT DoVerb(LONG verb, MSG* msg, IOleClientSite* activeSite, LONG index, HWND parent,
                   const RECT* posRect) override
    {
        PlatformLog().Add("IOleObject::DoVerb " + std::to_string(verb));
        ++rec_->doVerbCalls;
        rec_->verb = verb;
        rec_->verbMessageGiven = msg != nullptr;
        rec_->activeSite = activeSite;
        rec_->verbIndex = index;
        rec_->parent = parent;
        if (posRect)
            rec_->posRect = *posRect;
        if (verb != OLEIVERB_SHOW || !activeSite)
            return S_OK;

        void* p = nullptr;
        rec_->siteQueryResult = activeSite->QueryInterface(IID_IOleInPlaceSite, &p);
        if (SUCCEEDED(rec_->siteQueryResult) && p) {
            site_ = static_cast<IOleInPlaceSite*>(p);
            rec_->siteWindowResult = site_->GetWindow(&rec_->siteWindow);
            rec_->canActivateResult = site_->CanInPlaceActivate();
            // Only exact S_OK goes on. S_FALSE leaves the control inactive, though ShowObject
            // still runs.
            if (rec_->canActivateResult == S_OK) {
                rec_->onActivateResult = site_->OnInPlaceActivate();
                // The caller must fill in cb before GetWindowContext writes the rest.
                rec_->frameInfo.cb = sizeof(OLEINPLACEFRAMEINFO);
                rec_->windowContextResult = site_->GetWindowContext(
                    &rec_->frame, &rec_->document, &rec_->contextPos, &rec_->contextClip, &rec_->frameInfo);
                if (rec_->frame)
                    rec_->frameWindowResult = rec_->frame->GetWindow(&rec_->frameWindow);
                rec_->uiActivateResult = site_->OnUIActivate();
                rec_->inPlaceActive = true;
            }
        }
        // Reached whether or not the site offered IOleInPlaceSite or agreed to activate.
        rec_->showObjectResult = activeSite->ShowObject();
        return S_OK;
    }

    // IRunnableObject
    HRESULT SetContainedObject(BOOL contained) override
    {
        ++rec_->containedCalls;
        rec_->contained = contained != FALSE;
        return S_OK;
    }

    // IWebBrowser2
    HRESULT put_Left(long v) override { return Put("Left", rec_->left, v); }
    HRESULT put_Top(long v) override { return Put("Top", rec_->top, v); }
    HRESULT put_Width(long v) override { return Put("Width", rec_->width, v); }
    HRESULT put_Height(long v) override { return Put("Height", rec_->height, v); }

    HRESULT Navigate2(VARIANT* url, VARIANT* flags, VARIANT* target, VARIANT* postData,
                      VARIANT* headers) override
    {
        // Counted before the argument check, so a null url still shows in navigateCalls.
        ++rec_->navigateCalls;
        if (!url)
            return E_INVALIDARG;
        rec_->addressType = url->vt;
        rec_->address = url->vt == VT_BSTR ? NarrowText(url->bstrVal) : std::string();
        auto empty = [](const VARIANT* v) { return v && v->vt == VT_EMPTY; };
        // A null pointer counts as not empty, so the flag holds only when all four arguments are
        // present and VT_EMPTY.
        rec_->otherArgumentsEmpty = empty(flags) && empty(target) && empty(postData) && empty(headers);
        PlatformLog().Add("IWebBrowser2::Navigate2 " + rec_->address);
        return S_OK;
    }

  private:
    // Used by the four put_ setters; logs, for example, "IWebBrowser2::put_Width 640" and stores
    // the value in the record field.
    HRESULT Put(const char* what, long& field, long v)
    {
        PlatformLog().Add(std::string("IWebBrowser2::put_") + what + " " + std::to_string(v));
        field = v;
        return S_OK;
    }

    std::shared_ptr<BrowserRecord> rec_;
    IOleInPlaceSite* site_ = nullptr;
};
} // namespace

HRESULT OleCreate(REFCLSID clsid, REFIID riid, DWORD renderOption, FORMATETC* format, IOleClientSite* site,
                  IStorage* storage, void** object)
{
    // Checks run in order: null output, then wrong class or injected failure, then OLE not
    // initialised. Two OleInitialize calls matched by two OleUninitialize calls count as not
    // initialised.
    HRESULT hr = S_OK;
    if (!object)
        hr = E_POINTER;
    else if (!(clsid == CLSID_WebBrowser) || Ole().failCreate)
        hr = REGDB_E_CLASSNOTREG;
    else if (Ole().oleInitialize <= Ole().oleUninitialize)
        hr = CO_E_NOTINITIALIZED;
    // The output is cleared on every path that has one, failures included.
    if (object)
        *object = nullptr;
    if (FAILED(hr)) {
        PlatformLog().Add("OleCreate -> " + Hex(hr));
        return hr;
    }

    auto record = std::make_shared<BrowserRecord>();
    record->renderOption = renderOption;
    record->formatGiven = format != nullptr;
    record->createSite = site;
    record->createStorage = storage;
    // Registered before the query, so even a create that fails leaves a record behind.
    Ole().browsers.push_back(record);
    auto* browser = new FakeWebBrowser(record);
    hr = browser->QueryInterface(riid, object);
    // A failed query added no reference and the count is still 0, so the control is deleted
    // directly rather than through Release.
    if (FAILED(hr)) {
        record->destroyed = true;
        delete browser;
    }
    PlatformLog().Add("OleCreate -> " + Hex(hr));
    return hr;
}
