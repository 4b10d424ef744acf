#include "PWebHost.h"
#include "ShellTestSupport.h"

#include <functional>
#include <vector>

namespace {

// Every method of the four site interfaces with the answer the control gets.
TEST(WebHostAnswers, EverySiteMethodAnswersAsTheContainerPromises)
{
    auto* host = new WebHost(PortalAddress(kDefaultPortal, kSplashPagePath));
    IStorage* st = host->GetStorage();
    IOleClientSite* cs = host->GetClientSite();
    IOleInPlaceSite* ip = host->GetInPlaceSite();
    IOleInPlaceFrame* fr = host->GetInPlaceFrame();
    void* out = nullptr;
    IStream* stream = nullptr;
    IStorage* storage = nullptr;
    IMoniker* moniker = nullptr;
    IOleContainer* container = reinterpret_cast<IOleContainer*>(1);
    RECT rc;
    BORDERWIDTHS bw;
    OLEMENUGROUPWIDTHS mw{};
    MSG msg;

    // Each row pairs a method name, used only in the failure message, with a lambda that captures
    // the interfaces and out variables by reference, and with the HRESULT the control must get.
    struct Row {
        const char* method;
        std::function<HRESULT()> call;
        HRESULT answer;
    };
    const std::vector<Row> rows = {
        {"IStorage::QueryInterface", [&] { return st->QueryInterface(IID_IStorage, &out); }, E_NOTIMPL},
        {"IStorage::CreateStream", [&] { return st->CreateStream(u"s", 0, 0, 0, &stream); }, E_NOTIMPL},
        {"IStorage::OpenStream", [&] { return st->OpenStream(u"s", nullptr, 0, 0, &stream); }, E_NOTIMPL},
        {"IStorage::CreateStorage", [&] { return st->CreateStorage(u"s", 0, 0, 0, &storage); }, E_NOTIMPL},
        {"IStorage::OpenStorage", [&] { return st->OpenStorage(u"s", nullptr, 0, nullptr, 0, &storage); },
         E_NOTIMPL},
        {"IStorage::CopyTo", [&] { return st->CopyTo(0, nullptr, nullptr, nullptr); }, E_NOTIMPL},
        {"IStorage::MoveElementTo", [&] { return st->MoveElementTo(u"a", nullptr, u"b", 0); }, E_NOTIMPL},
        {"IStorage::Commit", [&] { return st->Commit(0); }, E_NOTIMPL},
        {"IStorage::Revert", [&] { return st->Revert(); }, E_NOTIMPL},
        {"IStorage::EnumElements", [&] { return st->EnumElements(0, nullptr, 0, nullptr); }, E_NOTIMPL},
        {"IStorage::DestroyElement", [&] { return st->DestroyElement(u"a"); }, E_NOTIMPL},
        {"IStorage::RenameElement", [&] { return st->RenameElement(u"a", u"b"); }, E_NOTIMPL},
        {"IStorage::SetElementTimes", [&] { return st->SetElementTimes(u"a", nullptr, nullptr, nullptr); },
         E_NOTIMPL},
        {"IStorage::SetClass", [&] { return st->SetClass(CLSID_WebBrowser); }, S_OK},
        {"IStorage::SetStateBits", [&] { return st->SetStateBits(0, 0); }, E_NOTIMPL},
        {"IStorage::Stat", [&] { return st->Stat(nullptr, 0); }, E_NOTIMPL},

        {"IOleClientSite::SaveObject", [&] { return cs->SaveObject(); }, E_NOTIMPL},
        {"IOleClientSite::GetMoniker", [&] { return cs->GetMoniker(0, 0, &moniker); }, E_NOTIMPL},
        {"IOleClientSite::GetContainer", [&] { return cs->GetContainer(&container); }, E_NOINTERFACE},
        {"IOleClientSite::ShowObject", [&] { return cs->ShowObject(); }, S_OK},
        {"IOleClientSite::OnShowWindow", [&] { return cs->OnShowWindow(TRUE); }, E_NOTIMPL},
        {"IOleClientSite::RequestNewObjectLayout", [&] { return cs->RequestNewObjectLayout(); }, E_NOTIMPL},

        {"IOleInPlaceSite::ContextSensitiveHelp", [&] { return ip->ContextSensitiveHelp(TRUE); }, E_NOTIMPL},
        {"IOleInPlaceSite::CanInPlaceActivate", [&] { return ip->CanInPlaceActivate(); }, S_OK},
        {"IOleInPlaceSite::OnInPlaceActivate", [&] { return ip->OnInPlaceActivate(); }, S_OK},
        {"IOleInPlaceSite::OnUIActivate", [&] { return ip->OnUIActivate(); }, S_OK},
        {"IOleInPlaceSite::Scroll",
         [&] {
             return ip->Scroll(SIZE{1, 1});
         },
         E_NOTIMPL},
        {"IOleInPlaceSite::OnUIDeactivate", [&] { return ip->OnUIDeactivate(FALSE); }, S_OK},
        {"IOleInPlaceSite::OnInPlaceDeactivate", [&] { return ip->OnInPlaceDeactivate(); }, S_OK},
        {"IOleInPlaceSite::DiscardUndoState", [&] { return ip->DiscardUndoState(); }, E_NOTIMPL},
        {"IOleInPlaceSite::DeactivateAndUndo", [&] { return ip->DeactivateAndUndo(); }, E_NOTIMPL},
        {"IOleInPlaceSite::OnPosRectChange", [&] { return ip->OnPosRectChange(&rc); }, S_OK},

        {"IOleInPlaceFrame::QueryInterface", [&] { return fr->QueryInterface(IID_IOleInPlaceFrame, &out); },
         E_NOTIMPL},
        {"IOleInPlaceFrame::ContextSensitiveHelp", [&] { return fr->ContextSensitiveHelp(FALSE); },
         E_NOTIMPL},
        {"IOleInPlaceFrame::GetBorder", [&] { return fr->GetBorder(&rc); }, E_NOTIMPL},
        {"IOleInPlaceFrame::RequestBorderSpace", [&] { return fr->RequestBorderSpace(&bw); }, E_NOTIMPL},
        {"IOleInPlaceFrame::SetBorderSpace", [&] { return fr->SetBorderSpace(&bw); }, E_NOTIMPL},
        {"IOleInPlaceFrame::SetActiveObject", [&] { return fr->SetActiveObject(nullptr, u"x"); }, S_OK},
        {"IOleInPlaceFrame::InsertMenus", [&] { return fr->InsertMenus(nullptr, &mw); }, E_NOTIMPL},
        {"IOleInPlaceFrame::SetMenu", [&] { return fr->SetMenu(nullptr, nullptr, nullptr); }, S_OK},
        {"IOleInPlaceFrame::RemoveMenus", [&] { return fr->RemoveMenus(nullptr); }, E_NOTIMPL},
        {"IOleInPlaceFrame::SetStatusText", [&] { return fr->SetStatusText(u"Done"); }, S_OK},
        {"IOleInPlaceFrame::EnableModeless", [&] { return fr->EnableModeless(TRUE); }, S_OK},
        {"IOleInPlaceFrame::TranslateAccelerator", [&] { return fr->TranslateAccelerator(&msg, 0); },
         E_NOTIMPL},
    };
    // Streaming the name after EXPECT_EQ makes a failing row report which method answered wrongly.
    for (const Row& r : rows)
        EXPECT_EQ(r.call(), r.answer) << r.method;
    EXPECT_EQ(container, nullptr) << "GetContainer clears its out pointer";

    // None of the four counts references: 1 every time, and the host lives on.
    IUnknown* sites[] = {st, cs, ip, fr};
    // A counting object would reach zero on the second Release of the first round. Every call
    // answering 1, three rounds in a row, shows that the sites return a fixed number and never
    // touch the host's count.
    for (IUnknown* s : sites) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s->AddRef(), 1u);
            EXPECT_EQ(s->Release(), 1u);
            EXPECT_EQ(s->Release(), 1u);
        }
    }
    EXPECT_EQ(host->GetRefCount(), 1);

    // Window answers before any window was given.
    HWND w = reinterpret_cast<HWND>(1);
    // w starts at a sentinel, and before any window is given the in-place site must succeed and
    // write nullptr.
    EXPECT_EQ(ip->GetWindow(&w), S_OK);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(fr->GetWindow(&w), S_OK);
    // The host itself does count: 1 to 2 and back. The last Release frees it, so host must not be
    // used after that line.
    EXPECT_EQ(host->AddRef(), 2);
    EXPECT_EQ(host->Release(), 1);
    EXPECT_EQ(host->Release(), 0); // deleted; the leak checker would see otherwise
}

TEST(WebHostAnswers, QueryInterfaceOnEitherSiteHandsOutTheSitesWithoutCounting)
{
    auto* host = new WebHost(PortalAddress(kDefaultPortal, kSplashPagePath));
    IOleClientSite* cs = host->GetClientSite();
    IOleInPlaceSite* ip = host->GetInPlaceSite();
    struct Row {
        const IID* iid;
        void* object;
        HRESULT answer;
    };
    const Row rows[] = {
        {&IID_IUnknown, static_cast<IOleClientSite*>(cs), S_OK},
        {&IID_IOleClientSite, static_cast<IOleClientSite*>(cs), S_OK},
        {&IID_IOleInPlaceSite, static_cast<IOleInPlaceSite*>(ip), S_OK},
        {&IID_IOleWindow, nullptr, E_NOINTERFACE},
        {&IID_IOleInPlaceFrame, nullptr, E_NOINTERFACE},
        {&IID_IOleObject, nullptr, E_NOINTERFACE},
        {&IID_IStorage, nullptr, E_NOINTERFACE},
        {&IID_IWebBrowser2, nullptr, E_NOINTERFACE},
    };
    // Both sites must answer every IID identically, so either one can reach the other. A null out
    // pointer gives E_POINTER before anything is looked up.
    IUnknown* askers[] = {cs, ip};
    for (IUnknown* asker : askers) {
        for (const Row& r : rows) {
            void* out = reinterpret_cast<void*>(1);
            EXPECT_EQ(asker->QueryInterface(*r.iid, &out), r.answer);
            EXPECT_EQ(out, r.object);
        }
        EXPECT_EQ(asker->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    }
    // The three successful queries on each site leave the count at 1, which shows QueryInterface
    // does not AddRef.
    EXPECT_EQ(host->GetRefCount(), 1);
    host->Release();
}

// This host has no window and no control. The log is cleared first, so an empty log at the end
// shows that none of the three messages posted a quit or created a control.
TEST(WebHostMessages, DestroyOrCreateWithNothingToActOnDoNothing)
{
    PlatformLog().Clear();
    auto* host = new WebHost(PortalAddress(kDefaultPortal, kSplashPagePath));
    EXPECT_EQ(host->HandleMessage(WM_DESTROY, 0, 0, nullptr), 0);
    EXPECT_EQ(host->HandleMessage(WM_CREATE, 0, 0, nullptr), 0);
    EXPECT_EQ(host->HandleMessage(WM_CLOSE, 0, 0, nullptr), 0);
    EXPECT_FALSE(host->CloseBrowser());
    EXPECT_TRUE(PlatformLog().Entries().empty()) << "no quit posted, no control created";
    host->Release();
}

class WebHostInWindow : public ShellTest {};

TEST_F(WebHostInWindow, EmbedsTheControlInTheBrowserAreaAndSizesItToIt)
{
    portal = "http://127.0.0.1:8080/";
    std::string splashAddress;
    const BrowserRecord* rec = nullptr;
    HWND area = nullptr;
    IOleClientSite* site = nullptr;
    IStorage* storage = nullptr;
    IOleInPlaceFrame* frame = nullptr;
    win.Queue({UserAction::Inspect([&](HWND d) {
                   WebHost* host = StartWindowApp(d)->BrowserHost();
                   ASSERT_NE(host, nullptr);
                   area = GetDlgItem(d, kBrowserArea);
                   site = host->GetClientSite();
                   storage = host->GetStorage();
                   frame = host->GetInPlaceFrame();
                   splashAddress = host->GetSplashAddress();
                   EXPECT_EQ(host->GetWindow(), area);
                   EXPECT_EQ(host->GetRefCount(), 1);
                   rec = Ole().LastBrowser();
                   ASSERT_NE(rec, nullptr);
                   EXPECT_EQ(rec->refCount, 1) << "the host holds the one reference";
               }),
               UserAction::Click(kStartGameButton)});
    RunLauncher();
    ASSERT_NE(rec, nullptr);

    const RECT client{0, 0, 644, 484};
    EXPECT_EQ(rec->createSite, site);
    EXPECT_EQ(rec->createStorage, storage);
    EXPECT_EQ(rec->renderOption, OLERENDER_DRAW);
    EXPECT_FALSE(rec->formatGiven);
    EXPECT_EQ(rec->containerApp, "Web Host");
    EXPECT_EQ(rec->containerObject, "Web View");
    EXPECT_TRUE(rec->contained);
    EXPECT_EQ(rec->verb, OLEIVERB_SHOW);
    EXPECT_FALSE(rec->verbMessageGiven);
    EXPECT_EQ(rec->activeSite, site);
    EXPECT_EQ(rec->verbIndex, -1);
    EXPECT_EQ(rec->parent, area);
    EXPECT_EQ(rec->posRect, client);

    // In-place activation through the host's sites.
    EXPECT_EQ(rec->siteQueryResult, S_OK);
    EXPECT_EQ(rec->siteWindow, area);
    EXPECT_EQ(rec->canActivateResult, S_OK);
    EXPECT_EQ(rec->onActivateResult, S_OK);
    EXPECT_EQ(rec->windowContextResult, S_OK);
    EXPECT_EQ(rec->frame, frame);
    EXPECT_EQ(rec->document, nullptr);
    EXPECT_EQ(rec->contextPos, client);
    EXPECT_EQ(rec->contextClip, client);
    // The host leaves cb as the control set it and fills in the other fields: not MDI, the area as
    // frame, no accelerators.
    EXPECT_EQ(rec->frameInfo.cb, sizeof(OLEINPLACEFRAMEINFO)) << "left as the control set it";
    EXPECT_EQ(rec->frameInfo.fMDIApp, FALSE);
    EXPECT_EQ(rec->frameInfo.hwndFrame, area);
    EXPECT_EQ(rec->frameInfo.haccel, nullptr);
    EXPECT_EQ(rec->frameInfo.cAccelEntries, 0u);
    EXPECT_EQ(rec->frameWindow, area);
    EXPECT_EQ(rec->uiActivateResult, S_OK);
    EXPECT_EQ(rec->showObjectResult, S_OK);

    // Sized to the area and sent to the splash page.
    EXPECT_EQ(rec->left, 0);
    EXPECT_EQ(rec->top, 0);
    EXPECT_EQ(rec->width, 644);
    EXPECT_EQ(rec->height, 484);
    EXPECT_EQ(rec->navigateCalls, 1);
    EXPECT_EQ(rec->addressType, VT_BSTR);
    EXPECT_EQ(rec->address, "http://127.0.0.1:8080/splash/pebbledrivers/pads.php");
    EXPECT_EQ(splashAddress, rec->address);
    EXPECT_TRUE(rec->otherArgumentsEmpty);

    // Closed without saving, then released to nothing.
    EXPECT_EQ(rec->closeCalls, 1);
    EXPECT_EQ(rec->closeOption, OLECLOSE_NOSAVE);
    EXPECT_EQ(rec->uiDeactivateResult, S_OK);
    EXPECT_EQ(rec->inPlaceDeactivateResult, S_OK);
    EXPECT_TRUE(rec->destroyed);
    EXPECT_TRUE(rec->closedBeforeDestroyed);
}

// WM_DESTROY closes the first control (1) and, sent again, finds nothing left (0). WM_CREATE then
// embeds a second control. The Exit click ends the run and closes that second one.
TEST_F(WebHostInWindow, DestroyClosesTheBrowserAndCreateEmbedsAnotherIntoTheSameWindow)
{
    LRESULT destroyed = 0, again = 0, created = 0;
    win.Queue({UserAction::Inspect([&](HWND d) {
                   WebHost* host = StartWindowApp(d)->BrowserHost();
                   destroyed = host->HandleMessage(WM_DESTROY, 0, 0, nullptr);
                   again = host->HandleMessage(WM_DESTROY, 0, 0, nullptr);
                   created = host->HandleMessage(WM_CREATE, 0, 0, nullptr);
               }),
               UserAction::Click(kExitButton)});
    RunLauncher();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(again, 0) << "nothing left to close";
    EXPECT_EQ(created, 1);
    EXPECT_EQ(win.QuitCode(), 0);
    // WM_DESTROY was handled twice by hand, yet exactly one quit, with code 0, is logged for the
    // whole run.
    EXPECT_EQ(PlatformLog().Matching({"PostQuitMessage"}).size(), 1u);
    ASSERT_EQ(Ole().browsers.size(), 2u);
    for (const auto& rec : Ole().browsers) {
        EXPECT_EQ(rec->closeCalls, 1);
        EXPECT_TRUE(rec->destroyed);
    }
    // The second control goes into the same browser area and takes its full width.
    EXPECT_EQ(Ole().browsers[1]->parent, Ole().browsers[0]->parent);
    EXPECT_EQ(Ole().browsers[1]->width, 644);
}

} // namespace
