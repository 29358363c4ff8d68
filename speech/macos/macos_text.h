// Text between the platform's strings and the logic's UTF-8 bytes.
// Objective-C++ only.
#pragma once

#import <Foundation/Foundation.h>

#include <string>

namespace zem::speech::macos {

// The string's UTF-8 text, all of it; empty for none.
std::string utf8Text(NSString* text);

// The bytes as a string; nil when they are not valid UTF-8.
NSString* platformString(const std::string& text);

}  // namespace zem::speech::macos
