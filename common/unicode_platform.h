// What the Unicode text rules ask of the platform's character data: ICU on
// Linux (unicode_icu.cpp), Foundation on Apple (unicode_apple.mm). Inputs
// are well-formed UTF-8; unicode_text.cpp handles everything else.
#pragma once

#include <string>
#include <string_view>

namespace zem::unicode_platform {

// A space separator (Zs), line separator (Zl) or paragraph separator (Zp).
bool isSeparator(char32_t c);

// The default (root, non-localized) lower-case mapping.
std::string lowerRoot(std::string_view text);

// Equal after canonical decomposition.
bool canonicallyEqual(std::string_view a, std::string_view b);

}  // namespace zem::unicode_platform
