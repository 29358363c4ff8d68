#include "window-at/window_fields.h"

namespace zem::windowat {

using desktop::Value;
using desktop::WindowRecord;

namespace {

const Value* find(const WindowRecord& record, const char* key) {
  const auto it = record.find(key);
  return it == record.end() ? nullptr : &it->second;
}

}  // namespace

std::int64_t readInteger(const WindowRecord& record, const char* key, std::int64_t fallback) {
  const Value* value = find(record, key);
  const std::int64_t* number = value ? value->asInt() : nullptr;
  return number ? *number : fallback;
}

std::optional<double> asNumber(const Value& value) {
  if (const double* d = value.asDouble()) return *d;
  if (const std::int64_t* i = value.asInt()) return static_cast<double>(*i);
  return std::nullopt;
}

std::string readText(const WindowRecord& record, const char* key) {
  const Value* value = find(record, key);
  const std::string* text = value ? value->asText() : nullptr;
  return text ? *text : std::string();
}

bool alphaVisible(const WindowRecord& record) {
  const Value* value = find(record, desktop::kWindowAlpha);
  if (!value) return true;
  const auto alpha = asNumber(*value);
  if (!alpha) return true;
  return *alpha > 0.01;  // false for not-a-number too
}

std::optional<Bounds> readBounds(const WindowRecord& record) {
  const Value* value = find(record, desktop::kWindowBounds);
  const desktop::Dict* dict = value ? value->asDict() : nullptr;
  if (!dict) return std::nullopt;
  // A dictionary from text to number: one entry of another type spoils it.
  // One pass: this runs for every window the hit test passes.
  Bounds bounds;
  for (const auto& [key, entry] : *dict) {
    const auto number = asNumber(entry);
    if (!number) return std::nullopt;
    if (key == "X") {
      bounds.x = *number;
    } else if (key == "Y") {
      bounds.y = *number;
    } else if (key == "Width") {
      bounds.width = *number;
    } else if (key == "Height") {
      bounds.height = *number;
    }
  }
  return bounds;
}

}  // namespace zem::windowat
