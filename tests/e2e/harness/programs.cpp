#include "tests/e2e/harness/programs.h"

namespace zem::e2e {

std::string binDir() { return ZEM_BIN_DIR; }

std::string programPath(std::string_view name) { return binDir() + "/" + std::string(name); }

}  // namespace zem::e2e
