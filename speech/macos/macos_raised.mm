#include "speech/macos/macos_raised.h"

#include "common/apple_text.h"

namespace zem::speech::macos {

std::optional<std::string> raisedReason(void (^block)(void)) {
  @try {
    block();
  } @catch (NSException* exception) {
    NSString* text = exception.reason.length > 0 ? exception.reason : exception.name;
    return text.length > 0 ? utf8Text(text) : std::string("exception");
  } @catch (id) {
    return std::string("exception");
  }
  return std::nullopt;
}

}  // namespace zem::speech::macos
