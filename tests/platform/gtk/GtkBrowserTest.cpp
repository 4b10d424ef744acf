// The WebKitGTK browser control under the launcher's browser host: embedded in
// the start window's browser area at the area's client size, navigated to the
// splash page on the portal, and gone once closed and released.
#include "GtkTestSupport.h"
#include "PPortal.h"
#include "PWebHost.h"
#include "gtk_browser.h"
#include "ole_api.h"

#include <webkit2/webkit2.h>

namespace {

TEST(GtkBrowser, EmbedsInTheBrowserAreaNavigatesToTheSplashPageAndGoesWhenClosed)
{
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    WebHost* host = nullptr;
    DialogRun run;
    run.templateId = 101;
    run.proc = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            host = new WebHost(PortalAddress("http://127.0.0.1:1", kSplashPagePath));
            host->Embed(GetDlgItem(dialog, 1026));
        }
        return 0;
    };
    run.shown = [&](HWND dialog) {
        GtkWidget* area = Desktop().Container(GetDlgItem(dialog, 1026));
        ASSERT_NE(area, nullptr);
        GList* children = gtk_container_get_children(GTK_CONTAINER(area));
        ASSERT_EQ(g_list_length(children), 1u);
        GtkWidget* view = GTK_WIDGET(children->data);
        g_list_free(children);
        ASSERT_TRUE(WEBKIT_IS_WEB_VIEW(view));
        EXPECT_STREQ(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view)),
                     "http://127.0.0.1:1/splash/pebbledrivers/pads.php");
        int x = -1, y = -1;
        gtk_widget_translate_coordinates(view, area, 0, 0, &x, &y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(gtk_widget_get_allocated_width(view), 644); // 429 x 298 dialog units
        EXPECT_EQ(gtk_widget_get_allocated_height(view), 484);
        EndDialog(dialog, 1000);
    };
    EXPECT_EQ(RunDialog(run), 1000);

    // As the launcher ends: close without saving, release, release the host.
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(LiveGtkBrowsers(), 1) << "the control outlives its window until it is closed";
    EXPECT_TRUE(host->CloseBrowser());
    EXPECT_EQ(LiveGtkBrowsers(), 0);
    EXPECT_EQ(host->Release(), 0);
    OleUninitialize();
}

TEST(GtkBrowser, WithoutOleOrOutsideAWindowThatHoldsChildrenNothingIsShown)
{
    void* object = nullptr;
    EXPECT_EQ(OleCreate(CLSID_WebBrowser, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, nullptr, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);

    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    DialogRun run;
    run.templateId = 101;
    run.shown = [&](HWND dialog) {
        // A push button holds no children: the host keeps an empty window.
        WebHost* host = new WebHost(PortalAddress("http://127.0.0.1:1", kSplashPagePath));
        host->Embed(GetDlgItem(dialog, 1000));
        ASSERT_NE(host->GetBrowser(), nullptr);
        EXPECT_EQ(LiveGtkBrowsers(), 1);
        EXPECT_TRUE(host->CloseBrowser());
        EXPECT_EQ(host->Release(), 0);
        EXPECT_EQ(LiveGtkBrowsers(), 0);
        EndDialog(dialog, 1002);
    };
    EXPECT_EQ(RunDialog(run), 1002);
    OleUninitialize();
}

} // namespace
