// Text between Foundation's strings and UTF-8 bytes, on Apple platforms.
// Objective-C++ only.
#pragma once

#import <Foundation/Foundation.h>

#include <string>
#include <string_view>

namespace zem {

// The string's UTF-8 text, all of it; empty for none.
std::string utf8Text(NSString* text);

// The bytes as a string; nil when they are not valid UTF-8.
NSString* platformString(std::string_view text);

}  // namespace zem
