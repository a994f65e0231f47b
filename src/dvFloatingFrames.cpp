#include "dvFloatingFrames.h"

#include <wx/toplevel.h>

#include <dlfcn.h>

namespace {

// The few GTK calls needed, found in the toolkit already loaded: the program is
// built without GTK's headers, and another toolkit port simply finds none.
struct GtkCalls
{
    using SetTransient = void (*)(void*, void*);
    using GetTransient = void* (*)(void*);
    using GetWindow = void* (*)(void*);
    using RaiseWindow = void (*)(void*);
    SetTransient setTransient = nullptr;
    GetTransient getTransient = nullptr;
    GetWindow getWindow = nullptr;
    RaiseWindow raiseWindow = nullptr;

    GtkCalls()
    {
        setTransient = reinterpret_cast<SetTransient>(dlsym(RTLD_DEFAULT, "gtk_window_set_transient_for"));
        getTransient = reinterpret_cast<GetTransient>(dlsym(RTLD_DEFAULT, "gtk_window_get_transient_for"));
        getWindow = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
        raiseWindow = reinterpret_cast<RaiseWindow>(dlsym(RTLD_DEFAULT, "gdk_window_raise"));
    }
};

const GtkCalls& Gtk()
{
    static const GtkCalls calls;
    return calls;
}

} // namespace

void SetTransientParent(wxTopLevelWindow* child, wxTopLevelWindow* parent)
{
    if (!child || !Gtk().setTransient || !child->GetHandle())
        return;
    Gtk().setTransient(child->GetHandle(), parent ? parent->GetHandle() : nullptr);
}

wxWindow* GetTransientParent(wxTopLevelWindow* child)
{
    if (!child || !Gtk().getTransient || !child->GetHandle())
        return nullptr;
    void* handle = Gtk().getTransient(child->GetHandle());
    if (!handle)
        return nullptr;
    for (wxWindow* w : wxTopLevelWindows)
        if (w->GetHandle() == handle)
            return w;
    return nullptr;
}

void RenewTransientParent(wxTopLevelWindow* child, wxTopLevelWindow* parent)
{
    if (!child || !parent)
        return;
    // Cleared first: the toolkit then deletes and writes the window property, and
    // the window manager reads it whatever it made of the first one.
    SetTransientParent(child, nullptr);
    SetTransientParent(child, parent);
    // Raised, not presented: presenting would take the focus from the parent.
    if (child->IsShown() && Gtk().getWindow && Gtk().raiseWindow)
        if (void* window = Gtk().getWindow(child->GetHandle()))
            Gtk().raiseWindow(window);
}
