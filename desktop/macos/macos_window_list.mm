// The window list: CGWindowListCopyWindowInfo, its dictionaries converted
// value for value.
#include "desktop/macos/macos_window_list.h"

#include "desktop/macos/macos_desktop.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

namespace zem::desktop::macos {
namespace {

// 17: the windows on screen, without the desktop's own elements.
constexpr CGWindowListOption kOnScreenWithoutDesktop = kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements;

std::string textOf(CFStringRef text) {
  const CFRange all = CFRangeMake(0, CFStringGetLength(text));
  CFIndex size = 0;
  CFStringGetBytes(text, all, kCFStringEncodingUTF8, '?', false, nullptr, 0, &size);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  CFStringGetBytes(text, all, kCFStringEncodingUTF8, '?', false, reinterpret_cast<UInt8*>(bytes.data()), size,
                   nullptr);
  return bytes;
}

std::optional<Dict> dictOf(CFDictionaryRef dict);

// A value as the platform typed it: integer and floating-point numbers,
// booleans, texts and dictionaries keep their kind; anything else (arrays,
// data, ...) is a value of no type the logic reads.
Value valueOf(CFTypeRef value) {
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFNumberGetTypeID()) {
    const auto number = static_cast<CFNumberRef>(value);
    if (CFNumberIsFloatType(number)) {
      double d = 0;
      CFNumberGetValue(number, kCFNumberFloat64Type, &d);
      return Value(d);
    }
    std::int64_t i = 0;
    CFNumberGetValue(number, kCFNumberSInt64Type, &i);
    return Value(i);
  }
  if (type == CFBooleanGetTypeID()) return Value(CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0);
  if (type == CFStringGetTypeID()) return Value(textOf(static_cast<CFStringRef>(value)));
  if (type == CFDictionaryGetTypeID()) {
    if (auto dict = dictOf(static_cast<CFDictionaryRef>(value))) return Value(std::move(*dict));
  }
  return Value();
}

// A dictionary with text keys, or nothing when a key is not a text.
std::optional<Dict> dictOf(CFDictionaryRef dict) {
  const CFIndex count = CFDictionaryGetCount(dict);
  std::vector<const void*> keys(static_cast<std::size_t>(count));
  std::vector<const void*> values(static_cast<std::size_t>(count));
  CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
  Dict out;
  for (CFIndex k = 0; k < count; ++k) {
    if (CFGetTypeID(keys[k]) != CFStringGetTypeID()) return std::nullopt;
    out.emplace(textOf(static_cast<CFStringRef>(keys[k])), valueOf(values[k]));
  }
  return out;
}

}  // namespace

std::vector<WindowRecord> windowRecordsOf(CFTypeRef list) {
  if (list == nullptr || CFGetTypeID(list) != CFArrayGetTypeID()) return {};
  const auto array = static_cast<CFArrayRef>(list);
  const CFIndex count = CFArrayGetCount(array);
  std::vector<WindowRecord> records;
  records.reserve(static_cast<std::size_t>(count));
  for (CFIndex k = 0; k < count; ++k) {
    const void* entry = CFArrayGetValueAtIndex(array, k);
    std::optional<Dict> record;
    if (entry != nullptr && CFGetTypeID(entry) == CFDictionaryGetTypeID()) {
      record = dictOf(static_cast<CFDictionaryRef>(entry));
    }
    if (!record) return {};
    records.push_back(std::move(*record));
  }
  return records;
}

// Frontmost first.
std::vector<WindowRecord> MacDesktop::windowList() {
  CFArrayRef list = CGWindowListCopyWindowInfo(kOnScreenWithoutDesktop, kCGNullWindowID);
  std::vector<WindowRecord> records = windowRecordsOf(list);
  if (list != nullptr) CFRelease(list);
  return records;
}

}  // namespace zem::desktop::macos
