// parseCombo and the lower-casing it uses, on any text.
//
// Properties: only modifier bits in the flags; a key is always one of the
// table's codes; lower-casing first changes nothing (the parser lower-cases
// itself) and keeps valid UTF-8 valid.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "desktop/services.h"
#include "fuzz_support.h"
#include "keys/combo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zem::fuzz::require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zem::keys::Combo combo = zem::keys::parseCombo(text);

  constexpr std::uint64_t kModifiers =
      zem::desktop::kFlagShift | zem::desktop::kFlagControl | zem::desktop::kFlagAlternate | zem::desktop::kFlagCommand;
  require((combo.flags & ~kModifiers) == 0, "only modifier bits in the flags", text);
  if (combo.key) {
    const auto table = zem::keys::codes();
    require(std::any_of(table.begin(), table.end(), [&](const auto& entry) { return entry.code == *combo.key; }),
            "the key is one of the table's codes", text);
  }

  const std::string lowered = zem::keys::lowerForNames(text);
  require(!zem::isValidUtf8(text) || zem::isValidUtf8(lowered), "lower-casing keeps valid UTF-8 valid", text);
  const zem::keys::Combo again = zem::keys::parseCombo(lowered);
  require(again.flags == combo.flags && again.key == combo.key, "a lower-cased combination means the same", text);
  return 0;
}
