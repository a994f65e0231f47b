// Frames that float on a parent window (instrument windows, floated bars) and the
// window manager's "transient for" hint that keeps them above it.
//
// The toolkit writes the hint once, when the floating frame is created. A window
// manager that maps the floating frame before it manages the parent (the parent's
// map waits for the manager's frame extents at start-up) drops the hint for good,
// and a click on the parent then covers the floating frame. Writing the hint again
// once the parent is managed mends that; the calls are no-ops where the toolkit is
// not GTK.
#pragma once

class wxTopLevelWindow;
class wxWindow;

// Writes the child's transient parent again and raises it (without focus), so that
// the window manager reads the hint anew.
void RenewTransientParent(wxTopLevelWindow* child, wxTopLevelWindow* parent);

// The top-level window the toolkit holds as the child's transient parent; null
// when it has none.
wxWindow* GetTransientParent(wxTopLevelWindow* child);

// Sets (or, with null, clears) the toolkit's transient parent alone.
void SetTransientParent(wxTopLevelWindow* child, wxTopLevelWindow* parent);
