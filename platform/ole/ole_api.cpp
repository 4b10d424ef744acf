/*
 * Implements the string, variant, text-conversion and COM/OLE initialisation calls of ole_api.h in
 * plain memory. A BSTR is a malloc'd block whose 32-bit byte count sits just before the characters
 * it points at. MultiByteToWideChar decodes UTF-8 through DecodeUtf8, NarrowText encodes UTF-16
 * back, each turning bad input into U+FFFD. The initialisation calls log themselves and count
 * calls in the process-wide state Ole() returns.
 */
#include "ole_api.h"

#include "ole_standin.h"
#include "win_log.h"

#include <cstdlib>
#include <cstring>

// Identifiers of this stand-in. They only need to differ from one another.
const IID IID_IUnknown = {0x50440000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IStorage = {0x50440001, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IOleClientSite = {0x50440002, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IOleWindow = {0x50440003, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IOleInPlaceSite = {0x50440004, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IOleInPlaceUIWindow = {0x50440005, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IOleInPlaceFrame = {0x50440006, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IOleObject = {0x50440007, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IRunnableObject = {0x50440008, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IWebBrowser2 = {0x50440009, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const CLSID CLSID_WebBrowser = {0x5044000A, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// ---- strings and variants ----

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    // Keeps length x 2 plus the prefix and terminator within 32 bits, so the byte count fits the
    // uint32_t prefix.
    if (length > (UINT32_MAX - 8) / sizeof(OLECHAR))
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + (length + 1) * sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const uint32_t bytes = length * sizeof(OLECHAR);
    std::memcpy(block, &bytes, sizeof bytes);
    // Callers get the character pointer; SysFreeString and SysStringLen step back 4 bytes to the
    // prefix, so only pointers from these allocators may be passed to them.
    auto* s = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
    if (text)
        std::memcpy(s, text, length * sizeof(OLECHAR));
    else
        std::memset(s, 0, length * sizeof(OLECHAR));
    s[length] = 0;
    return s;
}

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text)
        return nullptr;
    UINT n = 0;
    while (text[n])
        ++n;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}

UINT SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), sizeof bytes);
    // The length comes from the prefix, not a scan, so zeros inside the string count and the
    // terminator does not.
    return bytes / sizeof(OLECHAR);
}

void VariantInit(VARIANT* v)
{
    if (v) {
        v->vt = VT_EMPTY;
        v->lVal = 0;
    }
}

HRESULT VariantClear(VARIANT* v)
{
    if (!v)
        return E_INVALIDARG;
    if (v->vt == VT_BSTR)
        SysFreeString(v->bstrVal);
    VariantInit(v);
    return S_OK;
}

// ---- text conversion ----

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s[0..n). Returns the code point, or
// U+FFFD for an ill-formed sequence; *used is the bytes consumed (the maximal
// well-formed prefix, at least 1).
char32_t DecodeUtf8(const unsigned char* s, size_t n, size_t* used)
{
    const unsigned char b = s[0];
    *used = 1;
    // n must be at least 1, since s[0] is read unchecked; ASCII bytes pass through as one code
    // point.
    if (b < 0x80)
        return b;
    int extra = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong two-byte forms; lone
    // continuation bytes and F5..FF reach the else branch.
    if (b >= 0xC2 && b <= 0xDF) {
        extra = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2;
        cp = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0; // no overlong forms
        if (b == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3;
        cp = b & 0x07;
        if (b == 0xF0)
            lo = 0x90;
        if (b == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        // A sequence cut off by the end of input gives U+FFFD with *used covering the valid bytes
        // seen, so decoding resumes at the first unread byte.
        if (static_cast<size_t>(i) >= n)
            return kReplacement;
        const unsigned char c = s[i];
        // Only the second byte gets the narrowed range. E2 82 AC builds 0x20AC; ED A0 80 fails on
        // A0 after one byte, so it yields three U+FFFD.
        if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF))
            return kReplacement;
        cp = (cp << 6) | (c & 0x3F);
        *used = static_cast<size_t>(i) + 1;
    }
    return cp;
}
} // namespace

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int byteCount, LPWSTR out, int outCount)
{
    // Flags are ignored, and CP_ACP decodes as UTF-8 just like CP_UTF8.
    if ((codePage != CP_ACP && codePage != CP_UTF8) || !text || byteCount == 0 || byteCount < -1 ||
        outCount < 0 || (outCount > 0 && !out))
        return 0;
    const size_t n = byteCount == -1 ? std::strlen(text) + 1 : static_cast<size_t>(byteCount);
    const auto* s = reinterpret_cast<const unsigned char*>(text);

    size_t needed = 0;
    // Pass 0 only counts UTF-16 units and returns or rejects before anything is written; pass 1
    // writes and arrives at the same count.
    for (int pass = 0; pass < 2; ++pass) {
        size_t w = 0;
        for (size_t i = 0; i < n;) {
            size_t used = 0;
            const char32_t cp = DecodeUtf8(s + i, n - i, &used);
            i += used;
            const size_t units = cp > 0xFFFF ? 2 : 1;
            if (pass == 1) {
                if (cp > 0xFFFF) {
                    // Code points above U+FFFF become surrogate pairs: U+1F600 minus 0x10000 is
                    // 0xF600, giving D83D then DE00.
                    out[w] = static_cast<WCHAR>(0xD800 + ((cp - 0x10000) >> 10));
                    out[w + 1] = static_cast<WCHAR>(0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    out[w] = static_cast<WCHAR>(cp);
                }
            }
            w += units;
        }
        needed = w;
        if (needed > static_cast<size_t>(INT32_MAX))
            return 0;
        if (outCount == 0)
            return static_cast<int>(needed);
        if (needed > static_cast<size_t>(outCount))
            return 0;
    }
    return static_cast<int>(needed);
}

std::string NarrowText(const OLECHAR* text)
{
    std::string out;
    if (!text)
        return out;
    for (size_t i = 0; text[i]; ++i) {
        char32_t cp = text[i];
        // text[i + 1] stays in bounds because text[i] is not the terminator; a high surrogate
        // followed by a low one joins, so D83D DE00 becomes U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// ---- COM and OLE ----

OleStandIn& Ole()
{
    static OleStandIn state;
    return state;
}

void ResetOleStandIn()
{
    Ole() = OleStandIn{};
}

HRESULT CoInitialize(void*)
{
    PlatformLog().Add("CoInitialize");
    // Compares the count before this call with the uninitialisations: the first call sees 0 - 0
    // and returns S_OK, a second without CoUninitialize sees 1 - 0 and returns S_FALSE.
    return Ole().coInitialize++ - Ole().coUninitialize > 0 ? S_FALSE : S_OK;
}

void CoUninitialize()
{
    PlatformLog().Add("CoUninitialize");
    // Counted unconditionally, unlike OleUninitialize, which keeps extra calls apart.
    ++Ole().coUninitialize;
}

HRESULT OleInitialize(void*)
{
    PlatformLog().Add("OleInitialize");
    return Ole().oleInitialize++ - Ole().oleUninitialize > 0 ? S_FALSE : S_OK;
}

void OleUninitialize()
{
    PlatformLog().Add("OleUninitialize");
    // An OleUninitialize beyond the matching initialisations goes to unbalancedOleUninitialize, so
    // oleUninitialize never passes oleInitialize.
    if (Ole().oleUninitialize >= Ole().oleInitialize)
        ++Ole().unbalancedOleUninitialize;
    else
        ++Ole().oleUninitialize;
}

HRESULT OleSetContainedObject(IUnknown* object, BOOL contained)
{
    PlatformLog().Add("OleSetContainedObject " + std::to_string(contained ? 1 : 0));
    if (!object)
        return E_INVALIDARG;
    void* p = nullptr;
    HRESULT hr = object->QueryInterface(IID_IRunnableObject, &p);
    if (FAILED(hr) || !p)
        return S_OK; // nothing to tell an object that cannot run
    auto* runnable = static_cast<IRunnableObject*>(p);
    hr = runnable->SetContainedObject(contained);
    runnable->Release();
    return hr;
}
