// The platform's character data through Foundation.
#include "common/unicode_platform.h"

#import <Foundation/Foundation.h>

namespace zem::unicode_platform {
namespace {

NSString* fromUtf8(std::string_view text) {
  return [[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding];
}

// All bytes, U+0000 included (UTF8String would stop there).
std::string toUtf8(NSString* text) {
  NSData* bytes = [text dataUsingEncoding:NSUTF8StringEncoding];
  return std::string(static_cast<const char*>(bytes.bytes), bytes.length);
}

}  // namespace

bool isSeparator(char32_t c) {
  // Zs, U+0009, U+000A to U+000D, U+0085, U+2028 (Zl) and U+2029 (Zp); the
  // control characters among them are trimmed by the caller anyway.
  return [[NSCharacterSet whitespaceAndNewlineCharacterSet] longCharacterIsMember:static_cast<UTF32Char>(c)];
}

std::string lowerRoot(std::string_view text) {
  @autoreleasepool {
    // The property is the canonical, non-localized mapping.
    return toUtf8(fromUtf8(text).lowercaseString);
  }
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  @autoreleasepool {
    return [fromUtf8(a).decomposedStringWithCanonicalMapping
        isEqualToString:fromUtf8(b).decomposedStringWithCanonicalMapping];
  }
}

}  // namespace zem::unicode_platform
