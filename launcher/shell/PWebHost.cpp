/*
 * Embeds a browser OLE control in a window and points it at the splash address. WebHost owns three
 * site objects as members, each holding a pointer back to it. OleCreate gets the client site and a
 * storage whose only working call is SetClass, and DoVerb activates the control in place. The
 * control then asks the sites for the host window, its client rectangle and the frame.
 * CloseBrowser closes and releases the control, which must happen before the host goes.
 * MessageHandler keeps a reference count and deletes itself when Release brings it to zero.
 */
#include "PWebHost.h"

#include "win_api.h"

#include <utility>
#include <vector>

// ---- MessageHandler ----

MessageHandler::MessageHandler() = default;
MessageHandler::~MessageHandler() = default;

LONG MessageHandler::AddRef()
{
    return ++m_refCount;
}

LONG MessageHandler::Release()
{
    // At zero the object is deleted and must not be touched again, so 0 is returned directly
    // instead of being read from the member.
    if (--m_refCount == 0) {
        delete this;
        return 0;
    }
    return m_refCount;
}

// ---- WebHost ----

WebHost::WebHost(std::string splashAddress)
    : m_clientSite(this), m_inPlaceSite(this), m_inPlaceFrame(this), m_splashAddress(std::move(splashAddress))
{
}

// The browser is the caller's to close before the host goes.
WebHost::~WebHost() = default;

void WebHost::Embed(HWND window)
{
    // Set first, because the sites' GetWindow and GetWindowContext read it while OleCreate and
    // DoVerb run.
    m_window = window;

    void* object = nullptr;
    const HRESULT created = OleCreate(CLSID_WebBrowser, IID_IOleObject, OLERENDER_DRAW, nullptr,
                                      &m_clientSite, &m_storage, &object);
    // Without a control m_browser stays null, so CloseBrowser later returns false and WM_CREATE
    // may try again.
    if (FAILED(created) || !object)
        return; // no control: the area stays empty
    m_browser = static_cast<IOleObject*>(object);

    m_browser->SetHostNames(u"Web Host", u"Web View");
    OleSetContainedObject(m_browser, TRUE);

    RECT client;
    ::GetClientRect(m_window, &client);
    // The control is shown in place over the window; the sites answer its questions about window,
    // rectangle and frame.
    m_browser->DoVerb(OLEIVERB_SHOW, nullptr, &m_clientSite, -1, m_window, &client);

    void* browser2 = nullptr;
    if (FAILED(m_browser->QueryInterface(IID_IWebBrowser2, &browser2)) || !browser2)
        return; // shown, but nothing to navigate with
    auto* web = static_cast<IWebBrowser2*>(browser2);

    VARIANT address;
    VariantInit(&address);
    // With -1 as the length the count includes the terminator, e.g. 30 for a 29-character address.
    // The second call must write exactly that many characters, or the address stays VT_EMPTY.
    const int length = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, m_splashAddress.c_str(), -1, nullptr, 0);
    if (length > 0) {
        std::vector<WCHAR> wide(static_cast<size_t>(length));
        if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, m_splashAddress.c_str(), -1, wide.data(), length) ==
            length) {
            address.vt = VT_BSTR;
            address.bstrVal = SysAllocString(wide.data());
        }
    }

    web->put_Left(0);
    web->put_Top(0);
    // GetClientRect sets left and top to 0, so right and bottom are the width and height.
    web->put_Width(client.right);
    web->put_Height(client.bottom);

    VARIANT empty;
    VariantInit(&empty);
    web->Navigate2(&address, &empty, &empty, &empty, &empty);

    // VariantClear frees the BSTR if one was made; the Release drops only the IWebBrowser2
    // reference from QueryInterface, while m_browser keeps its own.
    VariantClear(&address);
    web->Release();
}

bool WebHost::CloseBrowser()
{
    if (!m_browser)
        return false;
    // Closed without saving, then the creation reference is released; clearing the pointer makes a
    // second call return false.
    m_browser->Close(OLECLOSE_NOSAVE);
    m_browser->Release();
    m_browser = nullptr;
    return true;
}

LRESULT WebHost::HandleMessage(UINT message, WPARAM, LPARAM, void*)
{
    switch (message) {
    case WM_DESTROY:
        // The quit message is posted only if there was a browser to close; otherwise 0 is
        // returned.
        if (!CloseBrowser())
            return 0;
        ::PostQuitMessage(0);
        return 1;
    case WM_CREATE:
        // Embeds only when a window has already been recorded and no browser is live, e.g. after a
        // failed first attempt.
        if (!m_window || m_browser)
            return 0;
        Embed(m_window);
        return 1;
    default:
        return 0;
    }
}

// ---- IStorage: only SetClass succeeds ----

HRESULT WebHost::Storage::QueryInterface(REFIID, void**)
{
    return E_NOTIMPL;
}
HRESULT WebHost::Storage::CreateStream(LPCOLESTR, DWORD, DWORD, DWORD, IStream**)
{
    return E_NOTIMPL;
}
HRESULT WebHost::Storage::OpenStream(LPCOLESTR, void*, DWORD, DWORD, IStream**)
{
    return E_NOTIMPL;
}
HRESULT WebHost::Storage::CreateStorage(LPCOLESTR, DWORD, DWORD, DWORD, IStorage**)
{
    return E_NOTIMPL;
}
HRESULT WebHost::Storage::OpenStorage(LPCOLESTR, IStorage*, DWORD, SNB, DWORD, IStorage**)
{
    return E_NOTIMPL;
}
HRESULT WebHost::Storage::CopyTo(DWORD, const IID*, SNB, IStorage*)
{
    return E_NOTIMPL;
}
HRESULT WebHost::Storage::MoveElementTo(LPCOLESTR, IStorage*, LPCOLESTR, DWORD)
{
    return E_NOTIMPL;
}
HRESULT WebHost::Storage::Commit(DWORD)
{
    return E_NOTIMPL;
}
HRESULT WebHost::Storage::Revert()
{
    return E_NOTIMPL;
}
HRESULT WebHost::Storage::EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**)
{
    return E_NOTIMPL;
}
HRESULT WebHost::Storage::DestroyElement(LPCOLESTR)
{
    return E_NOTIMPL;
}
HRESULT WebHost::Storage::RenameElement(LPCOLESTR, LPCOLESTR)
{
    return E_NOTIMPL;
}
HRESULT WebHost::Storage::SetElementTimes(LPCOLESTR, const FILETIME*, const FILETIME*, const FILETIME*)
{
    return E_NOTIMPL;
}
HRESULT WebHost::Storage::SetClass(REFCLSID)
{
    return S_OK;
}
HRESULT WebHost::Storage::SetStateBits(DWORD, DWORD)
{
    return E_NOTIMPL;
}
HRESULT WebHost::Storage::Stat(STATSTG*, DWORD)
{
    return E_NOTIMPL;
}

// ---- IOleClientSite ----

HRESULT WebHost::ClientSite::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // IUnknown and IOleClientSite resolve to this object and IOleInPlaceSite to the host's
    // in-place site, which is how the control reaches in-place activation.
    if (riid == IID_IUnknown || riid == IID_IOleClientSite) {
        *object = static_cast<IOleClientSite*>(this);
        return S_OK;
    }
    if (riid == IID_IOleInPlaceSite) {
        *object = static_cast<IOleInPlaceSite*>(&m_host->m_inPlaceSite);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT WebHost::ClientSite::SaveObject()
{
    return E_NOTIMPL;
}
HRESULT WebHost::ClientSite::GetMoniker(DWORD, DWORD, IMoniker**)
{
    return E_NOTIMPL;
}

HRESULT WebHost::ClientSite::GetContainer(IOleContainer** container)
{
    // The control gets no container; the out pointer is cleared so that it does not keep an old
    // value.
    if (container)
        *container = nullptr;
    return E_NOINTERFACE;
}

HRESULT WebHost::ClientSite::ShowObject()
{
    return S_OK;
}
HRESULT WebHost::ClientSite::OnShowWindow(BOOL)
{
    return E_NOTIMPL;
}
HRESULT WebHost::ClientSite::RequestNewObjectLayout()
{
    return E_NOTIMPL;
}

// ---- IOleInPlaceSite ----

HRESULT WebHost::InPlaceSite::QueryInterface(REFIID riid, void** object)
{
    // Delegated so that the in-place site answers queries exactly as the client site does,
    // including for IUnknown.
    return m_host->m_clientSite.QueryInterface(riid, object);
}

HRESULT WebHost::InPlaceSite::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = m_host->m_window;
    return S_OK;
}

HRESULT WebHost::InPlaceSite::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}
HRESULT WebHost::InPlaceSite::CanInPlaceActivate()
{
    return S_OK;
}
HRESULT WebHost::InPlaceSite::OnInPlaceActivate()
{
    return S_OK;
}
HRESULT WebHost::InPlaceSite::OnUIActivate()
{
    return S_OK;
}

HRESULT WebHost::InPlaceSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                               RECT* posRect, RECT* clipRect, OLEINPLACEFRAMEINFO* frameInfo)
{
    // Every out pointer is required, or nothing is written. The control gets the host's frame, no
    // document window, and the whole client area as both its position and its clip.
    if (!frame || !doc || !posRect || !clipRect || !frameInfo)
        return E_POINTER;
    *frame = &m_host->m_inPlaceFrame;
    *doc = nullptr;
    ::GetClientRect(m_host->m_window, posRect);
    ::GetClientRect(m_host->m_window, clipRect);
    // The size field stays as the caller set it.
    frameInfo->fMDIApp = FALSE;
    frameInfo->hwndFrame = m_host->m_window;
    frameInfo->haccel = nullptr;
    // No accelerator table is offered, so no frame accelerators are passed on to the control.
    frameInfo->cAccelEntries = 0;
    return S_OK;
}

HRESULT WebHost::InPlaceSite::Scroll(SIZE)
{
    return E_NOTIMPL;
}
HRESULT WebHost::InPlaceSite::OnUIDeactivate(BOOL)
{
    return S_OK;
}
HRESULT WebHost::InPlaceSite::OnInPlaceDeactivate()
{
    return S_OK;
}
HRESULT WebHost::InPlaceSite::DiscardUndoState()
{
    return E_NOTIMPL;
}
HRESULT WebHost::InPlaceSite::DeactivateAndUndo()
{
    return E_NOTIMPL;
}
HRESULT WebHost::InPlaceSite::OnPosRectChange(const RECT*)
{
    return S_OK;
}

// ---- IOleInPlaceFrame ----

HRESULT WebHost::InPlaceFrame::QueryInterface(REFIID, void**)
{
    return E_NOTIMPL;
}

HRESULT WebHost::InPlaceFrame::GetWindow(HWND* window)
{
    // Reports the same host window as the in-place site.
    if (!window)
        return E_POINTER;
    *window = m_host->m_window;
    return S_OK;
}

HRESULT WebHost::InPlaceFrame::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}
HRESULT WebHost::InPlaceFrame::GetBorder(RECT*)
{
    return E_NOTIMPL;
}
HRESULT WebHost::InPlaceFrame::RequestBorderSpace(const BORDERWIDTHS*)
{
    return E_NOTIMPL;
}
HRESULT WebHost::InPlaceFrame::SetBorderSpace(const BORDERWIDTHS*)
{
    return E_NOTIMPL;
}
HRESULT WebHost::InPlaceFrame::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR)
{
    // Active-object, menu, status-text and modeless calls are accepted and ignored.
    return S_OK;
}
HRESULT WebHost::InPlaceFrame::InsertMenus(HMENU, OLEMENUGROUPWIDTHS*)
{
    return E_NOTIMPL;
}
HRESULT WebHost::InPlaceFrame::SetMenu(HMENU, HOLEMENU, HWND)
{
    return S_OK;
}
HRESULT WebHost::InPlaceFrame::RemoveMenus(HMENU)
{
    return E_NOTIMPL;
}
HRESULT WebHost::InPlaceFrame::SetStatusText(LPCOLESTR)
{
    return S_OK;
}
HRESULT WebHost::InPlaceFrame::EnableModeless(BOOL)
{
    return S_OK;
}
HRESULT WebHost::InPlaceFrame::TranslateAccelerator(MSG*, WORD)
{
    return E_NOTIMPL;
}
