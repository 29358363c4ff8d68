// Unicode text rules: trimming, default lower-casing and canonical
// equality, used by the speech helper's commands and transcripts and the key
// sender's combination parser.
#pragma once

#include <string>
#include <string_view>

namespace zem {

// The text without white-space and line-break characters at either end:
// space separators (Zs), U+0009, U+000A to U+000D, U+0085, line and
// paragraph separators (Zl, Zp). Bytes that are not valid UTF-8 count as
// ordinary characters and stop the trimming.
std::string trimSpace(std::string_view text);

// The default Unicode lower-case mapping (root locale, whatever the user's
// locale). Text that is not valid UTF-8 comes back unchanged.
std::string toLowerRoot(std::string_view text);

// Equal as Unicode text: canonically equivalent forms count as equal.
// Texts that are not valid UTF-8 are compared byte for byte.
bool canonicallyEqual(std::string_view a, std::string_view b);

}  // namespace zem
