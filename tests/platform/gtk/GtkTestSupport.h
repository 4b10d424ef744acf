#pragma once
// Runs dialogs of the desktop back end inside the test: a dialog procedure
// that records its messages and hands them to the test, and a callback once
// the window is on the screen, from inside the dialog's modal loop. Needs an
// X display (the tests run under xvfb-run).
#include "gtk_win.h"
#include "win_api.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>
#include <vector>

struct DialogRun {
    int templateId = 0;
    HWND owner = nullptr;
    // Called for every message before it is recorded; its result is the
    // procedure's (0 when it is not set).
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> proc;
    // Called once the dialog is mapped and laid out.
    std::function<void(HWND)> shown;

    HWND handle = nullptr;
    std::vector<UINT> messages;
    std::vector<WORD> commands; // low words of WM_COMMAND, in order
};

// The desktop back end serving the test, which fails when there is no display.
inline GtkWin& Desktop()
{
    GtkWin* win = CurrentGtkWin();
    if (!win || !win->Available()) {
        std::fprintf(stderr, "no X display: run the desktop tests under xvfb-run\n");
        std::abort();
    }
    return *win;
}

// Runs the main context until the condition holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

namespace gtk_test_detail {
inline std::vector<DialogRun*>& Pending()
{
    static std::vector<DialogRun*> pending;
    return pending;
}
inline std::map<HWND, DialogRun*>& Runs()
{
    static std::map<HWND, DialogRun*> runs;
    return runs;
}

inline gboolean WhenMapped(gpointer data)
{
    auto* run = static_cast<DialogRun*>(data);
    GtkWidget* window = Desktop().Widget(run->handle);
    if (!window)
        return G_SOURCE_REMOVE;
    const bool mapped = PumpUntil([&] {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        return gtk_widget_get_mapped(window) && child && gtk_widget_get_allocated_width(child) > 1;
    });
    EXPECT_TRUE(mapped) << "dialog " << run->templateId << " never came on the screen";
    if (run->shown)
        run->shown(run->handle);
    return G_SOURCE_REMOVE;
}

inline INT_PTR TestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DialogRun* run = nullptr;
    if (message == WM_INITDIALOG && !Pending().empty()) {
        run = Pending().back();
        run->handle = window;
        Runs()[window] = run;
        g_idle_add(WhenMapped, run);
    } else {
        auto it = Runs().find(window);
        if (it == Runs().end())
            return 0;
        run = it->second;
    }
    run->messages.push_back(message);
    if (message == WM_COMMAND)
        run->commands.push_back(LOWORD(wParam));
    return run->proc ? run->proc(window, message, wParam, lParam) : 0;
}

inline gboolean GiveUp(gpointer data)
{
    auto* run = static_cast<DialogRun*>(data);
    ADD_FAILURE() << "dialog " << run->templateId << " still open after 60 s";
    EndDialog(run->handle, -2);
    return G_SOURCE_REMOVE;
}
} // namespace gtk_test_detail

// Shows the dialog modally and returns DialogBoxParamA's result.
inline INT_PTR RunDialog(DialogRun& run)
{
    using namespace gtk_test_detail;
    Desktop();
    Pending().push_back(&run);
    const guint guard = g_timeout_add_seconds(60, GiveUp, &run);
    const INT_PTR result =
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(run.templateId), run.owner, TestProc, 0);
    g_source_remove(guard);
    Pending().pop_back();
    Runs().erase(run.handle);
    return result;
}
