// The dravix executable.
#include "DravixApp.h"

wxIMPLEMENT_APP(DravixApp);
