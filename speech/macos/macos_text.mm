#include "speech/macos/macos_text.h"

namespace zem::speech::macos {

std::string utf8Text(NSString* text) {
  const char* bytes = text.UTF8String;
  return bytes != nullptr ? std::string(bytes) : std::string();
}

NSString* platformString(const std::string& text) {
  return [[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding];
}

}  // namespace zem::speech::macos
