// Where the built programs are.
#pragma once

#include <string>
#include <string_view>

namespace zem::e2e {

// The folder the build puts its programs in (build/bin).
std::string binDir();
// The path of a built program or test client, e.g. programPath("zem-window-at").
std::string programPath(std::string_view name);

}  // namespace zem::e2e
