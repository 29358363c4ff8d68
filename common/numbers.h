// Strict number syntax shared by the programs' command lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zem {

// An optional single '+' or '-', then one or more ASCII digits, nothing else,
// and the value must fit the width. "+7" and "007" are 7; "7 ", "0x7", "7.0",
// "" and "-" are not integers.
std::optional<std::int64_t> parseInt64(std::string_view text);
std::optional<std::int32_t> parseInt32(std::string_view text);

// A floating-point number as strtod reads it under the C locale, whatever the
// user's LC_NUMERIC says: the text must be non-empty, must not start with
// white space, and strtod must consume all of it. Accepts hex forms, inf,
// infinity and nan in any case. Values beyond the range of a double read as
// the infinity strtod gives.
std::optional<double> parseCDouble(std::string_view text);

}  // namespace zem
