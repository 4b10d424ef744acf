/*
 * Exercises an OLE/COM layer whose state is read through Ole() and whose calls are written, one
 * line each, to PlatformLog(). It covers counting of initialise and uninitialise calls,
 * web-browser control creation and its failure paths, and what a created control records of the
 * calls made on it. It also covers the UTF-8/UTF-16 text and BSTR/VARIANT helpers. The fixture
 * resets Ole() state and clears the log before each test, so counts, browser records and log lines
 * never carry from one test to the next.
 */
#include "ole_api.h"
#include "ole_standin.h"
#include "win_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class OleStandInTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The log lives in PlatformLog(), not in Ole(), so resetting Ole() state alone would leave
        // earlier lines behind.
        ResetOleStandIn();
        PlatformLog().Clear();
    }
    void TearDown() override { ResetOleStandIn(); }

    // For tests that have already called OleInitialize. EXPECT_EQ does not stop the test on
    // failure, so callers check the returned pointer themselves.
    IOleObject* Create()
    {
        void* object = nullptr;
        EXPECT_EQ(
            OleCreate(CLSID_WebBrowser, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, nullptr, &object),
            S_OK);
        return static_cast<IOleObject*>(object);
    }
};

TEST_F(OleStandInTest, InitialisationIsCountedAndUnbalancedUninitialiseIsCaught)
{
    // The second OleInitialize reports S_FALSE. Two OleUninitialize calls balance the two
    // initialisations, and only the third raises unbalancedOleUninitialize.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE) << "already initialised";
    OleUninitialize();
    OleUninitialize();
    EXPECT_EQ(Ole().unbalancedOleUninitialize, 0);
    OleUninitialize();
    EXPECT_EQ(Ole().unbalancedOleUninitialize, 1);
    CoUninitialize();
    EXPECT_EQ(Ole().coInitialize, Ole().coUninitialize);
    // Every call appears in call order, including the S_FALSE one and the unbalanced one.
    EXPECT_EQ(PlatformLog().Lines(),
              (std::vector<std::string>{"CoInitialize", "OleInitialize", "OleInitialize", "OleUninitialize",
                                        "OleUninitialize", "OleUninitialize", "CoUninitialize"}));
}

TEST_F(OleStandInTest, BrowserCreationFailures)
{
    // Seeded non-null so the test can see that a failing OleCreate clears the out pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(OleCreate(CLSID_WebBrowser, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, nullptr, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);

    OleInitialize(nullptr);
    // IID_IStorage is passed as the class id. Any class other than CLSID_WebBrowser gives
    // REGDB_E_CLASSNOTREG.
    EXPECT_EQ(OleCreate(IID_IStorage, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, nullptr, &object),
              REGDB_E_CLASSNOTREG);
    // failCreate makes the browser class fail the same way, and no BrowserRecord is kept for it.
    Ole().failCreate = true;
    EXPECT_EQ(OleCreate(CLSID_WebBrowser, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, nullptr, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(Ole().browsers.empty());

    // An interface the control does not have: nothing is left alive.
    Ole().failCreate = false;
    // The control is built and then lacks the asked-for interface: a record exists but already
    // shows it destroyed, so no reference outlives the failed call.
    EXPECT_EQ(OleCreate(CLSID_WebBrowser, IID_IStorage, OLERENDER_DRAW, nullptr, nullptr, nullptr, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    ASSERT_NE(Ole().LastBrowser(), nullptr);
    EXPECT_TRUE(Ole().LastBrowser()->destroyed);
}

TEST_F(OleStandInTest, FakeBrowserRecordsWhatItIsAskedAndCountsReferences)
{
    OleInitialize(nullptr);
    IOleObject* browser = Create();
    ASSERT_NE(browser, nullptr);
    // The record is kept by Ole() and outlives the control, which is why rec is still read after
    // the final Release.
    BrowserRecord* rec = Ole().LastBrowser();
    // One reference: the one handed out by OleCreate.
    EXPECT_EQ(rec->refCount, 1);
    EXPECT_EQ(rec->renderOption, OLERENDER_DRAW);

    // Host names arrive as UTF-16; the record keeps the container-object name as narrow UTF-8
    // text.
    EXPECT_EQ(browser->SetHostNames(u"App", u"Obj \u00e9"), S_OK);
    EXPECT_EQ(rec->containerObject, "Obj \xc3\xa9");
    EXPECT_EQ(OleSetContainedObject(browser, TRUE), S_OK);
    EXPECT_TRUE(rec->contained);
    // S_OK without in-place activation, because no client site was passed.
    EXPECT_EQ(browser->DoVerb(OLEIVERB_SHOW, nullptr, nullptr, -1, nullptr, nullptr), S_OK);
    EXPECT_FALSE(rec->inPlaceActive) << "no site to activate in";

    void* p = nullptr;
    // QueryInterface takes a second reference on the same record; web->Release below brings the
    // count back to 1.
    ASSERT_EQ(browser->QueryInterface(IID_IWebBrowser2, &p), S_OK);
    auto* web = static_cast<IWebBrowser2*>(p);
    EXPECT_EQ(rec->refCount, 2);
    web->put_Width(640);
    VARIANT url, empty;
    url.vt = VT_BSTR;
    url.bstrVal = SysAllocString(u"https://example.test/p");
    // Navigate2 records the address and whether all four optional arguments were VT_EMPTY.
    web->Navigate2(&url, &empty, &empty, &empty, &empty);
    // The string is freed before the checks, so rec->address is the record's own copy.
    VariantClear(&url);
    EXPECT_EQ(rec->address, "https://example.test/p");
    EXPECT_TRUE(rec->otherArgumentsEmpty);
    EXPECT_EQ(rec->width, 640);
    EXPECT_EQ(web->Release(), 1u);

    // Closing before the last Release sets closedBeforeDestroyed; the control created below is
    // only released, and the flag stays false.
    EXPECT_EQ(browser->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(browser->Release(), 0u);
    EXPECT_TRUE(rec->destroyed);
    EXPECT_TRUE(rec->closedBeforeDestroyed);
    EXPECT_EQ(rec->closeOption, OLECLOSE_NOSAVE);

    // Without its browser interface the control still lives and closes.
    Ole().lacksWebBrowser2 = true;
    browser = Create();
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(browser->QueryInterface(IID_IWebBrowser2, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(browser->Release(), 0u);
    EXPECT_FALSE(Ole().LastBrowser()->closedBeforeDestroyed);
}

TEST(OleText, MultiByteToWideCharDecodesUtf8)
{
    struct Case {
        std::string in;
        int length; // bytes given, -1 for up to the terminator
        std::u16string out;
    };
    const Case cases[] = {
        {"abc", -1, std::u16string(u"abc") + u'\0'},
        {"abc", 2, u"ab"},
        {"caf\xc3\xa9", -1, std::u16string(u"caf\u00e9") + u'\0'},
        {"\xe2\x82\xac", 3, u"\u20ac"},
        {"\xf0\x9f\x98\x80", 4, u"\xd83d\xde00"},
        // Ill-formed input becomes U+FFFD, one per maximal bad part.
        {"\xff", 1, u"\xfffd"},
        {"a\xe2\x82", 3, u"a\xfffd"},
        {"\xc0\xaf", 2, u"\xfffd\xfffd"},
        {"\xed\xa0\x80", 3, u"\xfffd\xfffd\xfffd"},
        {"\xf4\x90\x80\x80", 4, u"\xfffd\xfffd\xfffd\xfffd"},
        {std::string("a\0b", 3), 3, std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // A null buffer of size 0 asks for the size in UTF-16 units. With length -1 it counts the
        // terminator ("abc" needs 4); with length 2 only "ab" is converted. A four-byte sequence
        // needs two units, and an embedded NUL inside an explicit length is kept.
        const int need = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, c.in.c_str(), c.length, nullptr, 0);
        ASSERT_EQ(need, static_cast<int>(c.out.size()));
        std::u16string got(static_cast<size_t>(need), u'?');
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, c.in.c_str(), c.length, got.data(), need),
                  need);
        EXPECT_EQ(got, c.out);
        // A buffer one unit short yields 0 rather than a partial result.
        if (need > 1) {
            std::u16string small(static_cast<size_t>(need - 1), u'?');
            EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, c.in.c_str(), c.length, small.data(), need - 1), 0);
        }
    }
    WCHAR buf[4];
    // Each of these returns 0: code page 1252 instead of CP_ACP, a null source, a length of 0, a
    // length below -1, and a null destination with a non-zero size.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", -1, buf, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, buf, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a", 0, buf, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a", -2, buf, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a", -1, nullptr, 4), 0);
}

TEST(OleText, StringsAndVariants)
{
    BSTR s = SysAllocString(u"Web Host");
    // Length in UTF-16 units, without the terminator: 8 for "Web Host".
    EXPECT_EQ(SysStringLen(s), 8u);
    EXPECT_EQ(NarrowText(s), "Web Host");
    SysFreeString(s);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    // A valid surrogate pair becomes one four-byte UTF-8 sequence, and the lone high surrogate
    // becomes the replacement character.
    EXPECT_EQ(NarrowText(u"\xd83d\xde00 \xd800!"), "\xf0\x9f\x98\x80 \xef\xbf\xbd!");

    VARIANT v;
    EXPECT_EQ(v.vt, VT_EMPTY);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"x");
    EXPECT_EQ(VariantClear(&v), S_OK); // the leak checker sees the string freed
    EXPECT_EQ(v.vt, VT_EMPTY);
    // A null VARIANT is rejected with E_INVALIDARG.
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

} // namespace
