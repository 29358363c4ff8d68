// Reading the fields of a window record as the platform hands it over: a
// field that is missing or of another type gets a fixed default instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/value.h"

namespace zem::windowat {

// An integer field: only an integer value counts; anything else gives the
// fallback.
std::int64_t readInteger(const desktop::WindowRecord& record, const char* key, std::int64_t fallback);

// A number as a double: a double value, or an integer value (platform numbers
// bridge to double). Missing or of another type: nothing.
std::optional<double> asNumber(const desktop::Value& value);

// A text field, empty when missing or not a text.
std::string readText(const desktop::WindowRecord& record, const char* key);

// The alpha rule: a window with an alpha not strictly above 0.01 is nearly
// invisible (not-a-number counts as not above). A record without a numeric
// alpha counts as visible.
bool alphaVisible(const desktop::WindowRecord& record);

struct Bounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The window's rectangle: nothing when the bounds are missing, are not a
// dictionary, or hold any entry that is not a number. A missing "X", "Y",
// "Width" or "Height" counts as 0.
std::optional<Bounds> readBounds(const desktop::WindowRecord& record);

}  // namespace zem::windowat
