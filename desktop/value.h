// A small dynamic value: what the platform hands back for a window record,
// whose fields may be missing or of another type than expected.
//
// A value may also be lazy: a resolver that runs on the first read of the
// value (never before, never twice) and whose result stands for the value
// from then on. A backend uses that for fields that cost a request to the
// window server, so that only the records the logic looks at pay for them.
// Copies of a lazy value share its cell, and with it the one result. The
// accessors resolve transparently, so the logic never sees the difference.
// Cells are not synchronised: a record belongs to one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zem::desktop {

struct Value;
using Dict = std::map<std::string, Value>;
class LazyCell;

struct Value {
  // Dict is held through a pointer so that Value can nest.
  std::variant<std::monostate, bool, std::int64_t, double, std::string, std::shared_ptr<const Dict>,
               std::shared_ptr<LazyCell>>
      v;

  Value() = default;
  Value(bool b) : v(b) {}
  Value(std::int64_t i) : v(i) {}
  Value(int i) : v(static_cast<std::int64_t>(i)) {}
  Value(double d) : v(d) {}
  Value(std::string s) : v(std::move(s)) {}
  Value(const char* s) : v(std::string(s)) {}
  Value(Dict d) : v(std::make_shared<const Dict>(std::move(d))) {}

  // A value computed by resolve on its first read.
  static Value lazy(std::function<Value()> resolve);
  // A lazy value over a cell made elsewhere (such as one of several cells
  // that share one allocation).
  static Value lazy(std::shared_ptr<LazyCell> cell) {
    Value value;
    value.v = std::move(cell);
    return value;
  }

  // The plain value this one stands for: itself, or the result of its
  // resolver (resolved now if it has not been yet).
  const Value& resolved() const;
  // True for a lazy value, resolved or not.
  bool isLazy() const { return std::holds_alternative<std::shared_ptr<LazyCell>>(v); }

  const std::int64_t* asInt() const { return std::get_if<std::int64_t>(&resolved().v); }
  const double* asDouble() const { return std::get_if<double>(&resolved().v); }
  const std::string* asText() const { return std::get_if<std::string>(&resolved().v); }
  const Dict* asDict() const {
    auto p = std::get_if<std::shared_ptr<const Dict>>(&resolved().v);
    return p && *p ? p->get() : nullptr;
  }
};

// The shared cell of a lazy value.
class LazyCell {
 public:
  explicit LazyCell(std::function<Value()> resolve) : resolve_(std::move(resolve)) {}

  // Runs the resolver on the first call and keeps its result, made plain
  // (a lazy result is resolved in turn). A read of the cell from inside
  // its own resolver sees a missing value instead of recursing.
  const Value& get() {
    if (!value_) {
      if (resolving_ || !resolve_) return missing();
      resolving_ = true;
      Value result = resolve_();
      resolving_ = false;
      resolve_ = nullptr;  // whatever the resolver holds is let go
      value_ = result.resolved();
    }
    return *value_;
  }

 private:
  static const Value& missing() {
    static const Value none;
    return none;
  }
  std::function<Value()> resolve_;
  std::optional<Value> value_;
  bool resolving_ = false;
};

inline Value Value::lazy(std::function<Value()> resolve) {
  return lazy(std::make_shared<LazyCell>(std::move(resolve)));
}

inline const Value& Value::resolved() const {
  if (auto cell = std::get_if<std::shared_ptr<LazyCell>>(&v)) {
    return *cell ? (*cell)->get() : *this;
  }
  return *this;
}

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
