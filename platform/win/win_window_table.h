#pragma once
// The windows a back end has open: handles given out in order, the window
// behind each handle, the controls of a dialog by id and the stack of open
// dialogs, innermost last. Window is the back end's own record; it has a
// handle, an id, its parent, its rectangle and its children.
#include "win_types.h"

#include <cstdint>
#include <map>
#include <vector>

template <class Window> class WindowTable {
  public:
    // The window behind a handle, or null when it is not open.
    Window* Lookup(HWND handle) const
    {
        auto it = handles_.find(handle);
        return it == handles_.end() ? nullptr : it->second;
    }

    // The control of a dialog with the id, or null.
    Window* ChildOf(Window* dialog, int id) const
    {
        if (!dialog)
            return nullptr;
        for (auto& c : dialog->children)
            if (c->id == id)
                return c.get();
        return nullptr;
    }

    // The window's rectangle on the screen: a control's, given in its
    // dialog's client area, moved by the dialog's. False when the handle is
    // not open or there is nowhere to put it.
    bool ScreenRect(HWND handle, RECT* rect) const
    {
        const Window* w = Lookup(handle);
        if (!w || !rect)
            return false;
        *rect = w->rect;
        if (w->parent) {
            const RECT& p = w->parent->rect;
            *rect = {rect->left + p.left, rect->top + p.top, rect->right + p.left, rect->bottom + p.top};
        }
        return true;
    }

    // The window's client area, from 0, 0; false as ScreenRect.
    bool ClientRect(HWND handle, RECT* rect) const
    {
        const Window* w = Lookup(handle);
        if (!w || !rect)
            return false;
        *rect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        return true;
    }

    // Gives the window a new handle and files it.
    HWND Add(Window* w)
    {
        next_ += 0x10;
        w->handle = reinterpret_cast<HWND>(next_);
        handles_[w->handle] = w;
        return w->handle;
    }

    // Takes the window and its controls out of the table.
    void Forget(Window* w)
    {
        for (auto& c : w->children)
            Forget(c.get());
        handles_.erase(w->handle);
        user_.erase(w->handle);
    }

    // The value a program keeps with an open window (GWLP_USERDATA), 0 until
    // it sets one; setting gives the one before. A handle that is not open
    // keeps nothing.
    LONG_PTR User(HWND handle) const
    {
        auto it = user_.find(handle);
        return it == user_.end() ? 0 : it->second;
    }
    LONG_PTR SetUser(HWND handle, LONG_PTR value)
    {
        if (!Lookup(handle))
            return 0;
        const LONG_PTR before = User(handle);
        user_[handle] = value;
        return before;
    }

    void Push(Window* dialog) { open_.push_back(dialog); }
    void Pop() { open_.pop_back(); }
    const std::vector<Window*>& Open() const { return open_; }

    // The innermost open dialog of a template, or null.
    HWND OpenDialog(int templateId) const
    {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it)
            if ((*it)->id == templateId)
                return (*it)->handle;
        return nullptr;
    }

  private:
    std::vector<Window*> open_;
    std::map<HWND, Window*> handles_;
    std::map<HWND, LONG_PTR> user_;
    uintptr_t next_ = 0x1000;
};
