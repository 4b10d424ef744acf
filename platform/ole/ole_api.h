/*
 * Declares a compact COM and OLE surface for hosting an embedded web browser: result codes, GUID
 * identifiers, the interfaces passed between the browser object and its host, BSTRs and VARIANTs,
 * text conversion, and the initialisation and creation calls. Every interface derives from
 * IUnknown, and objects live by reference counting through AddRef and Release.
 */
#pragma once
// COM and OLE for the launcher's embedded browser: the result codes, interface
// identifiers, the interfaces the browser host offers and uses, strings and
// variants, and the COM/OLE calls. Only the methods the launcher touches are
// declared on the interfaces it uses but does not implement (IOleObject,
// IWebBrowser2); the site interfaces it implements are complete.
#include "win_types.h"

#include <cstdint>

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using VARTYPE = uint16_t;

// Extra result codes, built with MakeHResult from their standard values.
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0u);

// Sixteen bytes in the standard four fields; operator== and IsEqualGUID count two identifiers
// equal only when every field matches.
struct GUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
    friend bool operator==(const GUID& a, const GUID& b)
    {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.data4[i] != b.data4[i])
                return false;
        return true;
    }
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
inline bool IsEqualGUID(const GUID& a, const GUID& b)
{
    return a == b;
}

// Identifiers of this stand-in: distinct values, one per interface or class.
extern const IID IID_IUnknown;
extern const IID IID_IStorage;
extern const IID IID_IOleClientSite;
extern const IID IID_IOleWindow;
extern const IID IID_IOleInPlaceSite;
extern const IID IID_IOleInPlaceUIWindow;
extern const IID IID_IOleInPlaceFrame;
extern const IID IID_IOleObject;
extern const IID IID_IRunnableObject;
extern const IID IID_IWebBrowser2;
extern const CLSID CLSID_WebBrowser;

// Opaque types that appear only in signatures.
struct IStream;
struct IEnumSTATSTG;
struct IMoniker;
struct IOleContainer;
struct IOleInPlaceActiveObject;
struct FORMATETC;
struct STATSTG;
struct FILETIME;
struct HOLEMENU__;
using HOLEMENU = HOLEMENU__*;
using SNB = LPOLESTR*;
using BORDERWIDTHS = RECT;
struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};
struct OLEMENUGROUPWIDTHS {
    LONG width[6];
};

// Members start at zero; by OLE convention cb carries the structure's size in bytes.
struct OLEINPLACEFRAMEINFO {
    UINT cb = 0;
    BOOL fMDIApp = FALSE;
    HWND hwndFrame = nullptr;
    HACCEL haccel = nullptr;
    UINT cAccelEntries = 0;
};

constexpr DWORD OLERENDER_DRAW = 1;
constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
constexpr DWORD OLECLOSE_NOSAVE = 1;
constexpr LONG OLEIVERB_SHOW = -1;

// Only these two code pages are accepted by MultiByteToWideChar, and both decode as UTF-8.
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
// Callers may pass it, but MultiByteToWideChar does not read its flags.
constexpr DWORD MB_PRECOMPOSED = 0x1;

// Base of every interface: QueryInterface returns in *object the interface named by riid, and
// AddRef and Release count the references that keep an object alive.
class IUnknown {
  public:
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    // Protected and non-virtual, so an interface pointer cannot be deleted; an object goes away
    // through Release.
    ~IUnknown() = default;
};

class IStorage : public IUnknown {
  public:
    virtual HRESULT CreateStream(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                 IStream** stream) = 0;
    virtual HRESULT OpenStream(LPCOLESTR name, void* reserved1, DWORD mode, DWORD reserved2,
                               IStream** stream) = 0;
    virtual HRESULT CreateStorage(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                  IStorage** storage) = 0;
    virtual HRESULT OpenStorage(LPCOLESTR name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                IStorage** storage) = 0;
    virtual HRESULT CopyTo(DWORD excludeCount, const IID* exclude, SNB excludeNames, IStorage* dest) = 0;
    virtual HRESULT MoveElementTo(LPCOLESTR name, IStorage* dest, LPCOLESTR newName, DWORD flags) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** e) = 0;
    virtual HRESULT DestroyElement(LPCOLESTR name) = 0;
    virtual HRESULT RenameElement(LPCOLESTR oldName, LPCOLESTR newName) = 0;
    virtual HRESULT SetElementTimes(LPCOLESTR name, const FILETIME* c, const FILETIME* a,
                                    const FILETIME* m) = 0;
    virtual HRESULT SetClass(REFCLSID clsid) = 0;
    virtual HRESULT SetStateBits(DWORD bits, DWORD mask) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;

  protected:
    ~IStorage() = default;
};

// Implemented by the host: the embedded object calls back through it to save itself, find its
// container and report its window being shown.
class IOleClientSite : public IUnknown {
  public:
    virtual HRESULT SaveObject() = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
    virtual HRESULT GetContainer(IOleContainer** container) = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(BOOL show) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;

  protected:
    ~IOleClientSite() = default;
};

class IOleWindow : public IUnknown {
  public:
    virtual HRESULT GetWindow(HWND* window) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL enterMode) = 0;

  protected:
    ~IOleWindow() = default;
};

// Adds border-space negotiation and the active in-place object to a window; IOleInPlaceFrame
// builds its menu and status calls on it.
class IOleInPlaceUIWindow : public IOleWindow {
  public:
    virtual HRESULT GetBorder(RECT* border) = 0;
    virtual HRESULT RequestBorderSpace(const BORDERWIDTHS* widths) = 0;
    virtual HRESULT SetBorderSpace(const BORDERWIDTHS* widths) = 0;
    virtual HRESULT SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) = 0;

  protected:
    ~IOleInPlaceUIWindow() = default;
};

class IOleInPlaceFrame : public IOleInPlaceUIWindow {
  public:
    virtual HRESULT InsertMenus(HMENU shared, OLEMENUGROUPWIDTHS* widths) = 0;
    virtual HRESULT SetMenu(HMENU shared, HOLEMENU ole, HWND activeObject) = 0;
    virtual HRESULT RemoveMenus(HMENU shared) = 0;
    virtual HRESULT SetStatusText(LPCOLESTR text) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;
    virtual HRESULT TranslateAccelerator(MSG* msg, WORD id) = 0;

  protected:
    ~IOleInPlaceFrame() = default;
};

class IOleInPlaceSite : public IOleWindow {
  public:
    virtual HRESULT CanInPlaceActivate() = 0;
    virtual HRESULT OnInPlaceActivate() = 0;
    virtual HRESULT OnUIActivate() = 0;
    // Fills the frame and document windows, the object's position and clip rectangles and the
    // frame information as out parameters.
    virtual HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, RECT* posRect,
                                     RECT* clipRect, OLEINPLACEFRAMEINFO* frameInfo) = 0;
    virtual HRESULT Scroll(SIZE extent) = 0;
    virtual HRESULT OnUIDeactivate(BOOL undoable) = 0;
    virtual HRESULT OnInPlaceDeactivate() = 0;
    virtual HRESULT DiscardUndoState() = 0;
    virtual HRESULT DeactivateAndUndo() = 0;
    virtual HRESULT OnPosRectChange(const RECT* posRect) = 0;

  protected:
    ~IOleInPlaceSite() = default;
};

class IOleObject : public IUnknown {
  public:
    virtual HRESULT SetHostNames(LPCOLESTR containerApp, LPCOLESTR containerObject) = 0;
    virtual HRESULT Close(DWORD saveOption) = 0;
    virtual HRESULT DoVerb(LONG verb, MSG* msg, IOleClientSite* activeSite, LONG index, HWND parent,
                           const RECT* posRect) = 0;

  protected:
    ~IOleObject() = default;
};

// Reached only through QueryInterface in OleSetContainedObject, which returns S_OK when an object
// lacks it.
class IRunnableObject : public IUnknown {
  public:
    virtual HRESULT SetContainedObject(BOOL contained) = 0;

  protected:
    ~IRunnableObject() = default;
};

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;

// vt names the live union member: VT_I4 uses lVal, VT_BSTR uses bstrVal, which VariantClear frees.
struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    union {
        LONG lVal;
        BSTR bstrVal;
    };
    VARIANT() : lVal(0) {}
};

class IWebBrowser2 : public IUnknown {
  public:
    virtual HRESULT put_Left(long left) = 0;
    virtual HRESULT put_Top(long top) = 0;
    virtual HRESULT put_Width(long width) = 0;
    virtual HRESULT put_Height(long height) = 0;
    // Each argument is a VARIANT pointer, so a URL goes in wrapped in a VARIANT, for example a
    // VT_BSTR from SysAllocString.
    virtual HRESULT Navigate2(VARIANT* url, VARIANT* flags, VARIANT* targetFrame, VARIANT* postData,
                              VARIANT* headers) = 0;

  protected:
    ~IWebBrowser2() = default;
};

// Strings: a length-prefixed, zero-terminated UTF-16 buffer.
BSTR SysAllocString(const OLECHAR* text);
// Copies length characters and adds a terminator; null text gives a zero-filled string; returns
// null when the length is too large or allocation fails.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Takes only pointers from SysAllocString or SysAllocStringLen, since it frees from the length
// prefix before the characters; null is ignored.
void SysFreeString(BSTR text);
// Reads the stored length, so zeros inside the string count; null gives 0.
UINT SysStringLen(BSTR text);

void VariantInit(VARIANT* v);
// Frees a BSTR the variant holds and resets it to VT_EMPTY; E_INVALIDARG for null.
HRESULT VariantClear(VARIANT* v);

// Narrow text to UTF-16. The ANSI code page is UTF-8 here. A length of -1
// reads up to and including the terminating zero; an output size of 0 asks
// for the size needed. Returns the characters written (or needed), 0 on
// failure (a buffer too small, a bad argument). Invalid bytes become U+FFFD.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int byteCount, LPWSTR out, int outCount);

// Repeated calls return S_FALSE while earlier ones are not matched by an uninitialisation; each
// call is logged.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
HRESULT OleInitialize(void* reserved);
void OleUninitialize();

HRESULT OleCreate(REFCLSID clsid, REFIID riid, DWORD renderOption, FORMATETC* format, IOleClientSite* site,
                  IStorage* storage, void** object);
// Passes contained to the object's IRunnableObject, if it has one, and returns that result; a null
// object gives E_INVALIDARG.
HRESULT OleSetContainedObject(IUnknown* object, BOOL contained);
