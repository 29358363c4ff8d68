// The X11 window-name decoders on any bytes: Latin-1 and compound text come
// out as valid UTF-8, Latin-1 one character per byte, compound text without
// the control characters it drops.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "desktop/x11/x11_text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zem::fuzz::require;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string latin1 = zem::desktop::x11::latin1ToUtf8(bytes);
  require(zem::isValidUtf8(latin1), "Latin-1 becomes valid UTF-8", bytes);
  std::size_t characters = 0;
  for (const char c : latin1) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  require(characters == size, "Latin-1 becomes one character per byte", bytes);

  const std::string compound = zem::desktop::x11::compoundTextToUtf8(bytes);
  require(zem::isValidUtf8(compound), "compound text becomes valid UTF-8", bytes);
  for (std::size_t i = 0; i < compound.size(); ++i) {
    const auto u = static_cast<unsigned char>(compound[i]);
    const bool c0 = (u < 0x20 && u != '\t' && u != '\n') || u == 0x7F;
    const bool c1 = u == 0xC2 && i + 1 < compound.size() && static_cast<unsigned char>(compound[i + 1]) < 0xA0;
    require(!c0 && !c1, "compound text keeps no control character but tab and line feed", bytes);
  }
  return 0;
}
