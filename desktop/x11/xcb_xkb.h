// xcb's XKB protocol header. It names a structure field "explicit", a C++
// keyword, so the word is renamed while the header is read.
#pragma once

#include <xcb/xcb.h>

#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
