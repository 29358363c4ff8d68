// Objective-C exceptions at the edge of the speech services. AVFAudio and the
// Speech framework report some failures by raising (an input that is not
// available, a tap format that no longer matches the hardware, a buffer the
// request cannot take) instead of returning an error; a raise that reached
// the C++ logic would end the process by a signal, with no last line.
// Objective-C++ only.
#pragma once

#import <Foundation/Foundation.h>

#include <optional>
#include <string>

namespace zem::speech::macos {

// Runs the block. When it raised: the exception's reason, else its name, or a
// fixed text for a raised object that is not an NSException. None when it
// returned.
std::optional<std::string> raisedReason(void (^block)(void));

}  // namespace zem::speech::macos
