// The platform's character data through Foundation.
#include "common/unicode_platform.h"

#import <Foundation/Foundation.h>

#include "common/apple_text.h"

namespace zem::unicode_platform {

bool isSeparator(char32_t c) {
  // Zs, U+0009, U+000A to U+000D, U+0085, U+2028 (Zl) and U+2029 (Zp); the
  // control characters among them are trimmed by the caller anyway.
  return [[NSCharacterSet whitespaceAndNewlineCharacterSet] longCharacterIsMember:static_cast<UTF32Char>(c)];
}

std::string lowerRoot(std::string_view text) {
  @autoreleasepool {
    // The property is the canonical, non-localized mapping.
    return utf8Text(platformString(text).lowercaseString);
  }
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  @autoreleasepool {
    return [platformString(a).decomposedStringWithCanonicalMapping
        isEqualToString:platformString(b).decomposedStringWithCanonicalMapping];
  }
}

}  // namespace zem::unicode_platform
