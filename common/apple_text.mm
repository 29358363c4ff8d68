#include "common/apple_text.h"

namespace zem {

std::string utf8Text(NSString* text) {
  // Every character, U+0000 included; a lone surrogate, which UTF-8 cannot
  // hold, becomes a substitute instead of costing the whole text.
  NSData* bytes = [text dataUsingEncoding:NSUTF8StringEncoding allowLossyConversion:YES];
  if (bytes.length == 0) return std::string();
  return std::string(static_cast<const char*>(bytes.bytes), bytes.length);
}

NSString* platformString(std::string_view text) {
  return [[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding];
}

}  // namespace zem
