// Shared pieces of the fuzz targets: reading structured values out of the
// fuzzer's bytes, and the property checks every target makes.
//
// A failed property aborts with a message on standard error, so libFuzzer
// keeps the input as a crash artefact and the replay test fails on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zem::fuzz {

// Reads values front to back; once the bytes run out every read gives zeros
// and empty texts, so a short input is still a whole, valid case.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  std::size_t remaining() const { return empty() ? 0 : size_ - pos_; }

  std::uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
  bool flag() { return (byte() & 1) != 0; }

  // The next sizeof(T) bytes, little-endian, zero-filled at the end.
  template <typename T>
  T raw() {
    unsigned char bytes[sizeof(T)] = {};
    for (auto& b : bytes) b = byte();
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

  // A number from [0, bound) (0 when bound is 0).
  std::uint32_t below(std::uint32_t bound) { return bound == 0 ? 0 : raw<std::uint16_t>() % bound; }

  // An integer that is often one of the values where rules change: 0, ±1,
  // small numbers, the ends of the 32- and 64-bit ranges.
  std::int64_t integer();
  // A double that is often one of the values that break arithmetic: ±0,
  // infinities, not-a-number, the smallest and largest magnitudes, halves,
  // whole numbers near screen coordinates.
  double number();

  // A text of at most maxLength bytes: its length first, then its bytes.
  std::string text(std::size_t maxLength);
  // Everything that is left.
  std::string rest();

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The input split at every occurrence of the separator (an empty input is
// one empty piece).
std::vector<std::string> split(std::string_view bytes, char separator);

// An argument vector: the program path, then the input's pieces between NUL
// bytes.
std::vector<std::string> argumentsFrom(std::string_view program, const std::uint8_t* data, std::size_t size);

// Aborts with the message (and the text it concerns, escaped) when the
// condition does not hold.
void require(bool condition, std::string_view what, std::string_view text = {});

// The line must be one line (no line feed, no carriage return, and none of
// the Unicode line ends U+0085, U+2028, U+2029 nor DEL or another C1 control
// unescaped) holding one JSON object that a strict reader accepts: valid
// UTF-8, no control characters inside strings, nothing after the object.
// Returns it parsed, keys in written order.
nlohmann::ordered_json requireJsonLine(std::string_view line);

// Exactly one line was written; returns it parsed.
nlohmann::ordered_json requireOneJsonLine(const std::vector<std::string>& lines);

// A number read back from a line is the same double, or null where JSON has
// no form for the value.
bool readsBackAs(const nlohmann::ordered_json& written, double value);

// What the escaper promises to keep of a text: its valid UTF-8 form, a line
// feed read as one space.
std::string escapedMeaning(std::string_view text);

}  // namespace zem::fuzz
