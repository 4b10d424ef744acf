#pragma once
// The minimal OLE container of the start window's web browser control: it
// offers the four site interfaces the control asks its container for, creates
// the control in place inside a window, sizes it to that window and navigates
// it to the splash page.
#include "ole_api.h"
#include "win_types.h"

#include <string>

// Reference-counted base of window message handlers. The count starts at 1;
// Release deletes the object when it reaches 0.
class MessageHandler {
  public:
    MessageHandler();
    MessageHandler(const MessageHandler&) = delete;
    MessageHandler& operator=(const MessageHandler&) = delete;
    virtual ~MessageHandler();

    virtual LONG AddRef();
    // The new count, or 0 once the object has deleted itself.
    virtual LONG Release();
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, void* extra) = 0;

    HWND GetWindow() const { return m_window; }
    LONG GetRefCount() const { return m_refCount; }

  protected:
    HWND m_window = nullptr;
    int32_t m_refCount = 1;
};

class WebHost final : public MessageHandler {
  public:
    // Count 1, no window, no browser yet; the page it shows once embedded.
    explicit WebHost(std::string splashAddress);
    ~WebHost() override;

    // Creates the browser control in the window, activates it in place, sizes
    // it to the window's client area and navigates it to the splash page.
    // Without a control (it cannot be created) the window keeps its empty
    // area; without the control's browser interface it shows no page.
    void Embed(HWND window);

    // WM_DESTROY closes and releases the browser and posts the quit message;
    // WM_CREATE embeds into the handler's window. Both return 1, and do
    // nothing (returning 0) when there is no browser, or no window, to act on.
    // Any other message returns 0.
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, void* extra) override;

    // Closes the browser without saving and releases it; false when there
    // was none.
    bool CloseBrowser();

    IOleObject* GetBrowser() const { return m_browser; }
    IStorage* GetStorage() { return &m_storage; }
    IOleClientSite* GetClientSite() { return &m_clientSite; }
    IOleInPlaceSite* GetInPlaceSite() { return &m_inPlaceSite; }
    IOleInPlaceFrame* GetInPlaceFrame() { return &m_inPlaceFrame; }
    // The splash page's address, kept as narrow text before it is handed to
    // the browser.
    const std::string& GetSplashAddress() const { return m_splashAddress; }

  private:
    // The site interfaces do not count references: AddRef and Release
    // answer 1, QueryInterface hands out without adding one. The host's own
    // count rules its lifetime.
    class Storage final : public IStorage {
      public:
        HRESULT QueryInterface(REFIID, void**) override;
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT CreateStream(LPCOLESTR, DWORD, DWORD, DWORD, IStream**) override;
        HRESULT OpenStream(LPCOLESTR, void*, DWORD, DWORD, IStream**) override;
        HRESULT CreateStorage(LPCOLESTR, DWORD, DWORD, DWORD, IStorage**) override;
        HRESULT OpenStorage(LPCOLESTR, IStorage*, DWORD, SNB, DWORD, IStorage**) override;
        HRESULT CopyTo(DWORD, const IID*, SNB, IStorage*) override;
        HRESULT MoveElementTo(LPCOLESTR, IStorage*, LPCOLESTR, DWORD) override;
        HRESULT Commit(DWORD) override;
        HRESULT Revert() override;
        HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) override;
        HRESULT DestroyElement(LPCOLESTR) override;
        HRESULT RenameElement(LPCOLESTR, LPCOLESTR) override;
        HRESULT SetElementTimes(LPCOLESTR, const FILETIME*, const FILETIME*, const FILETIME*) override;
        HRESULT SetClass(REFCLSID) override;
        HRESULT SetStateBits(DWORD, DWORD) override;
        HRESULT Stat(STATSTG*, DWORD) override;
    };

    class ClientSite final : public IOleClientSite {
      public:
        explicit ClientSite(WebHost* host) : m_host(host) {}
        HRESULT QueryInterface(REFIID riid, void** object) override;
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT SaveObject() override;
        HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override;
        HRESULT GetContainer(IOleContainer** container) override;
        HRESULT ShowObject() override;
        HRESULT OnShowWindow(BOOL) override;
        HRESULT RequestNewObjectLayout() override;

      private:
        WebHost* m_host;
    };

    class InPlaceSite final : public IOleInPlaceSite {
      public:
        explicit InPlaceSite(WebHost* host) : m_host(host) {}
        HRESULT QueryInterface(REFIID riid, void** object) override;
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT GetWindow(HWND* window) override;
        HRESULT ContextSensitiveHelp(BOOL) override;
        HRESULT CanInPlaceActivate() override;
        HRESULT OnInPlaceActivate() override;
        HRESULT OnUIActivate() override;
        HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, RECT* posRect,
                                 RECT* clipRect, OLEINPLACEFRAMEINFO* frameInfo) override;
        HRESULT Scroll(SIZE) override;
        HRESULT OnUIDeactivate(BOOL) override;
        HRESULT OnInPlaceDeactivate() override;
        HRESULT DiscardUndoState() override;
        HRESULT DeactivateAndUndo() override;
        HRESULT OnPosRectChange(const RECT*) override;

      private:
        WebHost* m_host;
    };

    class InPlaceFrame final : public IOleInPlaceFrame {
      public:
        explicit InPlaceFrame(WebHost* host) : m_host(host) {}
        HRESULT QueryInterface(REFIID, void**) override;
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT GetWindow(HWND* window) override;
        HRESULT ContextSensitiveHelp(BOOL) override;
        HRESULT GetBorder(RECT*) override;
        HRESULT RequestBorderSpace(const BORDERWIDTHS*) override;
        HRESULT SetBorderSpace(const BORDERWIDTHS*) override;
        HRESULT SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override;
        HRESULT InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) override;
        HRESULT SetMenu(HMENU, HOLEMENU, HWND) override;
        HRESULT RemoveMenus(HMENU) override;
        HRESULT SetStatusText(LPCOLESTR) override;
        HRESULT EnableModeless(BOOL) override;
        HRESULT TranslateAccelerator(MSG*, WORD) override;

      private:
        WebHost* m_host;
    };

    Storage m_storage;
    ClientSite m_clientSite;
    InPlaceSite m_inPlaceSite;
    InPlaceFrame m_inPlaceFrame;
    IOleObject* m_browser = nullptr;
    std::string m_splashAddress;
};
