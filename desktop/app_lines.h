// The answer the window probe and the key sender share: no running
// application has the process id they were given.
#pragma once

#include <string_view>

namespace zem::desktop {

inline constexpr std::string_view kNoSuchAppLine = R"({"error":"no such app"})";

}  // namespace zem::desktop
