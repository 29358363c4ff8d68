// The window list's conversion from the platform's dictionaries to records.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <vector>

#include "desktop/value.h"

namespace zem::desktop::macos {

// The records of a window list as CGWindowListCopyWindowInfo returns it;
// empty unless it is an array of dictionaries with text keys.
std::vector<WindowRecord> windowRecordsOf(CFTypeRef list);

}  // namespace zem::desktop::macos
