/*
 * Creates both buttons at fixed positions as children of the dialog, which destroys them with
 * itself, so callers must not delete them.
 */
#include "dvDialogParts.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/intl.h>

void AddOkCancelButtons(wxDialog* dialog, wxButton*& ok, wxButton*& cancel)
{
    ok = new wxButton(dialog, wxID_OK, _("OK"), wxPoint(16, 368), wxDefaultSize, 0, wxDefaultValidator, "wxID_OK");
    cancel = new wxButton(dialog, wxID_CANCEL, _("Cancel"), wxPoint(128, 368), wxDefaultSize, 0, wxDefaultValidator,
                          "wxID_CANCEL");
}
