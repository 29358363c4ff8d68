// Shared pieces of the window probe's unit tests: a fake desktop, a way to
// run the probe on it, and the check that every line it wrote is strict JSON.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "fakes/desktop/fake_desktop.h"
#include "window-at/window_at.h"

namespace zem::windowat::test {

// Parses a line with a strict JSON reader (no control characters inside
// strings, valid UTF-8, nothing after the object), keeping the key order.
inline nlohmann::ordered_json parseLine(const std::string& line) {
  return nlohmann::ordered_json::parse(line);
}

// The keys of a parsed object, in the order they were written.
inline std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

inline void expectStrictJson(const std::string& line) {
  EXPECT_NO_THROW({
    const auto parsed = parseLine(line);
    EXPECT_TRUE(parsed.is_object()) << line;
  }) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

// Copies of window records whose fields (all but the bounds, which stay as
// they are) are lazy values, as a backend that fetches fields on demand
// gives them. reads() tells which fields of which record were resolved.
class LazyRecords {
 public:
  explicit LazyRecords(const std::vector<desktop::WindowRecord>& plain) : resolved_(std::make_shared<Log>()) {
    for (std::size_t k = 0; k < plain.size(); ++k) {
      desktop::WindowRecord lazy;
      for (const auto& [key, value] : plain[k]) {
        if (key == desktop::kWindowBounds) {
          lazy[key] = value;
          continue;
        }
        lazy[key] = desktop::Value::lazy([log = resolved_, k, key = key, value = value] {
          log->push_back({k, key});
          return value;
        });
      }
      records_.push_back(std::move(lazy));
    }
  }
  const std::vector<desktop::WindowRecord>& records() const { return records_; }
  // The fields resolved so far, as (record index, key), in order.
  const std::vector<std::pair<std::size_t, std::string>>& reads() const { return *resolved_; }
  // The records whose fields were resolved (any of them).
  std::vector<std::size_t> recordsRead() const {
    std::vector<std::size_t> out;
    for (const auto& [k, key] : *resolved_) {
      if (out.empty() || out.back() != k) out.push_back(k);
    }
    return out;
  }
  // The keys resolved of one record.
  std::vector<std::string> keysRead(std::size_t k) const {
    std::vector<std::string> out;
    for (const auto& [index, key] : *resolved_) {
      if (index == k) out.push_back(key);
    }
    return out;
  }

 private:
  using Log = std::vector<std::pair<std::size_t, std::string>>;
  std::shared_ptr<Log> resolved_;
  std::vector<desktop::WindowRecord> records_;
};

class ProbeTest : public ::testing::Test {
 protected:
  // Runs the probe with the arguments after the program path.
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "zem-window-at");
    ++runs_;
    return runWindowAt(fake, fake.streams, args);
  }

  // The one line the run wrote.
  std::string line() const {
    EXPECT_EQ(fake.streams.texts().size(), 1u);
    return fake.streams.texts().empty() ? std::string() : fake.streams.texts().back();
  }

  // Checks what was written so far, then forgets the recorded calls and
  // lines, for tests that run the probe several times on one desktop.
  void checkAndClear() {
    // Every run writes exactly one line, and every line parses.
    EXPECT_EQ(fake.streams.texts().size(), runs_);
    for (const auto& written : fake.streams.texts()) expectStrictJson(written);
    fake.calls.clear();
    fake.streams.clearLines();
    runs_ = 0;
  }

  void TearDown() override { checkAndClear(); }

  zem::testing::FakeDesktop fake;

 private:
  std::size_t runs_ = 0;
};

}  // namespace zem::windowat::test
