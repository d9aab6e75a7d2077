#pragma once
// windows.h as every source of the program that needs it includes it: without the min and max
// macros (they break std::min and numeric_limits<>::max) and without the rarely used
// parts. Headers that WIN32_LEAN_AND_MEAN leaves out (shellapi.h, objbase.h, ...) are
// included after this one where a file needs them.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
