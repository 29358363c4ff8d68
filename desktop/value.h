// A small dynamic value: what the platform hands back for a window record,
// whose fields may be missing or of another type than expected.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zem::desktop {

struct Value;
using Dict = std::map<std::string, Value>;

struct Value {
  // Dict is held through a pointer so that Value can nest.
  std::variant<std::monostate, bool, std::int64_t, double, std::string, std::shared_ptr<const Dict>> v;

  Value() = default;
  Value(bool b) : v(b) {}
  Value(std::int64_t i) : v(i) {}
  Value(int i) : v(static_cast<std::int64_t>(i)) {}
  Value(double d) : v(d) {}
  Value(std::string s) : v(std::move(s)) {}
  Value(const char* s) : v(std::string(s)) {}
  Value(Dict d) : v(std::make_shared<const Dict>(std::move(d))) {}

  const std::int64_t* asInt() const { return std::get_if<std::int64_t>(&v); }
  const double* asDouble() const { return std::get_if<double>(&v); }
  const std::string* asText() const { return std::get_if<std::string>(&v); }
  const Dict* asDict() const {
    auto p = std::get_if<std::shared_ptr<const Dict>>(&v);
    return p && *p ? p->get() : nullptr;
  }
};

// One entry of the window list.
using WindowRecord = Dict;

// Keys of a window record, named as the platform names them.
inline constexpr const char* kWindowLayer = "kCGWindowLayer";
inline constexpr const char* kWindowAlpha = "kCGWindowAlpha";
inline constexpr const char* kWindowOwnerPID = "kCGWindowOwnerPID";
inline constexpr const char* kWindowNumber = "kCGWindowNumber";
inline constexpr const char* kWindowBounds = "kCGWindowBounds";
inline constexpr const char* kWindowOwnerName = "kCGWindowOwnerName";
inline constexpr const char* kWindowName = "kCGWindowName";

}  // namespace zem::desktop
