/*
 * Makes a WebKit view serve as the OLE WebBrowser control. OleCreate hands out a WebKitBrowser
 * only once OLE is initialized and a GTK display is available. DoVerb with the show verb activates
 * it in place through the client site and puts a view into the parent window's GtkFixed container
 * at the site's rectangle. The IWebBrowser2 setters then move or resize that view, and Navigate2
 * loads a URL in it. Close deactivates and releases the site and destroys the view, which the
 * destructor also does.
 */
#include "gtk_browser.h"
#include "ref_counted.h"

#include "gtk_win.h"
#include "ole_standin.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {
// Counts browsers between construction and destruction, for LiveGtkBrowsers.
int live = 0;

// One context for every view: nothing of the pages is kept on disk.
WebKitWebContext* Context()
{
    // Made on the first call and shared by every view afterwards.
    static WebKitWebContext* context = webkit_web_context_new_ephemeral();
    return context;
}

class WebKitBrowser final : public IOleObject,
                            public IWebBrowser2,
                            public IRunnableObject,
                            public RefCounted<WebKitBrowser> {
  public:
    // Passes 0 to RefCounted. The first reference comes from the AddRef in OleCreate's
    // QueryInterface.
    WebKitBrowser() : RefCounted<WebKitBrowser>(0) { ++live; }
    ~WebKitBrowser()
    {
        DestroyView();
        --live;
    }
    WebKitBrowser(const WebKitBrowser&) = delete;
    WebKitBrowser& operator=(const WebKitBrowser&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // IUnknown answers with the IOleObject pointer, so every IUnknown query yields the same
        // address.
        if (riid == IID_IUnknown || riid == IID_IOleObject)
            *object = static_cast<IOleObject*>(this);
        else if (riid == IID_IRunnableObject)
            *object = static_cast<IRunnableObject*>(this);
        else if (riid == IID_IWebBrowser2)
            *object = static_cast<IWebBrowser2*>(this);
        else
            return E_NOINTERFACE;
        // Only a successful lookup takes a reference. On E_NOINTERFACE, *object stays null.
        AddRef();
        return S_OK;
    }

    PD_REFCOUNTED

    // IOleObject
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }

    HRESULT Close(DWORD) override
    {
        if (site_) {
            // Only a browser that DoVerb activated is deactivated, UI first and then in place.
            if (active_) {
                site_->OnUIDeactivate(FALSE);
                site_->OnInPlaceDeactivate();
                active_ = false;
            }
            // Drops the reference the site lookup in DoVerb took.
            site_->Release();
            site_ = nullptr;
        }
        DestroyView();
        return S_OK;
    }

    HRESULT DoVerb(LONG verb, MSG*, IOleClientSite* activeSite, LONG, HWND parent,
                   const RECT* posRect) override
    {
        // Any verb other than show gives E_NOTIMPL.
        if (verb != OLEIVERB_SHOW)
            return E_NOTIMPL;
        if (!activeSite)
            return E_INVALIDARG;
        // This starts as the given rectangle, or empty without one, and is replaced by the site's
        // window context when that call succeeds.
        RECT pos = posRect ? *posRect : RECT{};
        if (!site_) {
            void* p = nullptr;
            // The in-place site is looked up on the first show only and kept until Close.
            if (SUCCEEDED(activeSite->QueryInterface(IID_IOleInPlaceSite, &p)) && p)
                site_ = static_cast<IOleInPlaceSite*>(p);
        }
        // Activation happens once, and only when CanInPlaceActivate returns exactly S_OK.
        if (site_ && !active_ && site_->CanInPlaceActivate() == S_OK) {
            site_->OnInPlaceActivate();
            IOleInPlaceFrame* frame = nullptr;
            IOleInPlaceUIWindow* document = nullptr;
            RECT clip;
            OLEINPLACEFRAMEINFO info;
            info.cb = sizeof info;
            RECT contextPos;
            if (SUCCEEDED(site_->GetWindowContext(&frame, &document, &contextPos, &clip, &info)))
                pos = contextPos;
            active_ = true;
        }

        GtkWin* windows = CurrentGtkWin();
        GtkWidget* container = windows ? windows->Container(parent) : nullptr;
        // Without a GTK window set or a container for parent, showing fails with E_FAIL.
        if (!container)
            return E_FAIL;
        // The view is made on the first show; later shows reuse it at its existing place and size.
        if (!view_) {
            view_ = webkit_web_view_new_with_context(Context());
            // Sinks the floating reference, so the browser owns one reference that DestroyView
            // drops.
            g_object_ref_sink(view_);
            left_ = pos.left;
            top_ = pos.top;
            // For example, left 10 and right 330 give a width of 320.
            width_ = pos.right - pos.left;
            height_ = pos.bottom - pos.top;
            gtk_widget_set_size_request(view_, width_, height_);
            gtk_fixed_put(GTK_FIXED(container), view_, left_, top_);
            gtk_widget_show(view_);
        }
        // UI activation follows only a successful in-place activation.
        if (active_)
            site_->OnUIActivate();
        activeSite->ShowObject();
        return S_OK;
    }

    // IRunnableObject
    HRESULT SetContainedObject(BOOL) override { return S_OK; }

    // IWebBrowser2
    HRESULT put_Left(long v) override { return Place(left_ = v, top_); }
    // Each setter stores the new value before applying it, so the field changes even when the call
    // then fails.
    HRESULT put_Top(long v) override { return Place(left_, top_ = v); }
    HRESULT put_Width(long v) override { return Size(width_ = v, height_); }
    HRESULT put_Height(long v) override { return Size(width_, height_ = v); }

    HRESULT Navigate2(VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override
    {
        if (!url || url->vt != VT_BSTR || !url->bstrVal)
            return E_INVALIDARG;
        if (!view_)
            return E_FAIL;
        // The BSTR is narrowed to a std::string for WebKit.
        const std::string address = NarrowText(url->bstrVal);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), address.c_str());
        return S_OK;
    }

  private:
    HRESULT Place(long x, long y)
    {
        if (!view_)
            return E_FAIL;
        // A view no longer in a GtkFixed keeps its place, and the call still returns S_OK.
        if (GtkWidget* parent = gtk_widget_get_parent(view_); parent && GTK_IS_FIXED(parent))
            gtk_fixed_move(GTK_FIXED(parent), view_, static_cast<gint>(x), static_cast<gint>(y));
        return S_OK;
    }

    HRESULT Size(long width, long height)
    {
        if (!view_)
            return E_FAIL;
        // Negative sizes give E_INVALIDARG.
        if (width < 0 || height < 0)
            return E_INVALIDARG;
        gtk_widget_set_size_request(view_, static_cast<gint>(width), static_cast<gint>(height));
        return S_OK;
    }

    // The view goes with its web page; it may have left its window already,
    // when the window was destroyed first.
    void DestroyView()
    {
        if (!view_)
            return;
        // Destroying removes the view from any parent, and the unref drops the reference taken at
        // creation.
        gtk_widget_destroy(view_);
        g_object_unref(view_);
        view_ = nullptr;
    }

    IOleInPlaceSite* site_ = nullptr;
    bool active_ = false;
    GtkWidget* view_ = nullptr;
    long left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};
} // namespace

int LiveGtkBrowsers()
{
    return live;
}

HRESULT OleCreate(REFCLSID clsid, REFIID riid, DWORD, FORMATETC*, IOleClientSite*, IStorage*, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!(clsid == CLSID_WebBrowser))
        return REGDB_E_CLASSNOTREG;
    // OleInitialize must have been called more times than OleUninitialize.
    if (Ole().oleInitialize <= Ole().oleUninitialize)
        return CO_E_NOTINITIALIZED;
    GtkWin* windows = CurrentGtkWin();
    // Without a display, the control is reported as not registered.
    if (!windows || !windows->Available())
        return REGDB_E_CLASSNOTREG; // no display: no control
    auto* browser = new WebKitBrowser;
    const HRESULT hr = browser->QueryInterface(riid, object);
    // A failed query took no reference, so the new browser is deleted directly.
    if (FAILED(hr))
        delete browser;
    return hr;
}
