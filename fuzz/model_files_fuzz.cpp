// The acoustic model check on any bytes, as a model definition and as a
// senone dump: it never reads outside the bytes (the sanitizers watch), a
// definition it passes declares senones, and a binary definition it passes
// is refused one byte shorter (its counts fix its size exactly).
//
// Input: the file's bytes; "BMDF", "FDMB" or "0.3" at the start make it a
// model definition, anything else a senone dump for 9 senones.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "speech/linux/model_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zem::fuzz::require;
  using namespace zem::speech::linux_backend;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string_view head = bytes.substr(0, 4);
  if (head == "BMDF" || head == "FDMB" || bytes.substr(0, 3) == "0.3") {
    const DefinitionCheck check = checkModelDefinition(bytes);
    if (!check.problem) {
      require(check.senones > 0, "a sound definition declares senones");
      if (bytes.substr(0, 3) != "0.3")
        require(checkModelDefinition(bytes.substr(0, size - 1)).problem.has_value(),
                "a sound binary definition cut by one byte is refused");
    }
  } else if (!senoneDumpProblem(bytes, 9)) {
    require(senoneDumpProblem(bytes.substr(0, size - 1), 9).has_value(),
            "a sound senone dump cut by one byte is refused");
  }
  return 0;
}
