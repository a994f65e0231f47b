// Includes muParser in the narrow-string form the installed library is built with.
// wxWidgets defines _UNICODE and a wide _T, which would switch muParser's headers to
// wide strings and leave every call unresolved at link time; include this instead
// of <muParser.h>, before or after wx headers alike.
#pragma once

#pragma push_macro("_UNICODE")
#pragma push_macro("UNICODE")
#pragma push_macro("_T")
#undef _UNICODE
#undef UNICODE
#undef _T
#include <muParser.h>
#undef _T
#pragma pop_macro("_T")
#pragma pop_macro("UNICODE")
#pragma pop_macro("_UNICODE")
