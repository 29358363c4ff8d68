#include "common/line_reader.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zem {
namespace {

// A stream of bytes handed out as the C library's reads would: at most the
// asked-for count, ending after a line feed. Remembers the most bytes any
// one read asked for.
struct Stream {
  std::string bytes;
  std::size_t at = 0;
  std::size_t chunkLimit = static_cast<std::size_t>(-1);  // fewer bytes per read, as a pipe gives them
  ChunkSource source() {
    return [this](char* into, std::size_t n) {
      std::size_t k = 0;
      while (k < n && k < chunkLimit && at < bytes.size()) {
        into[k] = bytes[at++];
        if (into[k++] == '\n') break;
      }
      return k;
    };
  }
};

// Every line of the stream as read with the bound: its bytes, or "<long>".
std::vector<std::string> linesOf(Stream stream, std::size_t maxBytes) {
  std::vector<std::string> out;
  const ChunkSource source = stream.source();
  while (auto line = readBoundedLine(source, maxBytes)) {
    EXPECT_TRUE(!line->tooLong || line->bytes.empty());
    out.push_back(line->tooLong ? "<long>" : line->bytes);
  }
  return out;
}

TEST(BoundedLine, LinesUpToTheBoundWholeLongerOnesMarked) {
  const std::string big(10000, 'x');
  struct Case {
    const char* name;
    std::string input;
    std::size_t maxBytes;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"empty input", "", 8, {}},
      {"one line", "stop\n", 8, {"stop"}},
      {"last line without its line feed", "a\nstop", 8, {"a", "stop"}},
      {"empty lines", "\n\n", 8, {"", ""}},
      {"exactly the bound", "12345678\nstop\n", 8, {"12345678", "stop"}},
      {"one byte over", "123456789\nstop\n", 8, {"<long>", "stop"}},
      {"a CR stays", "stop\r\n", 8, {"stop\r"}},
      {"NUL bytes stay", std::string("a\0b\n", 4), 8, {std::string("a\0b", 3)}},
      {"long line over many chunks", "a\n" + big + "\nstop\n", 4096, {"a", "<long>", "stop"}},
      {"long last line without its line feed", big, 4096, {"<long>"}},
      {"bound zero: only empty lines fit", "x\n\nyz", 0, {"<long>", "", "<long>"}},
      {"a bound larger than a chunk", big + "\n", 20000, {big}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linesOf(Stream{c.input}, c.maxBytes), c.lines) << c.name;
    // The same when the pipe hands the bytes out a few at a time.
    Stream trickle{c.input};
    trickle.chunkLimit = 3;
    EXPECT_EQ(linesOf(trickle, c.maxBytes), c.lines) << c.name << ", three bytes a read";
  }
}

// A line of 64 MB passes through without being held: what the reader kept
// of it (a string that grew to hold it would keep its capacity) stays within
// the bound and one chunk.
TEST(BoundedLine, AHugeLineIsNeverHeldWhole) {
  const std::size_t total = std::size_t{64} << 20;
  std::size_t served = 0;
  const ChunkSource source = [&](char* into, std::size_t n) -> std::size_t {
    if (served > total) return 0;
    if (served == total) {
      into[0] = '\n';
      ++served;
      return 1;
    }
    const std::size_t k = std::min(n, total - served);
    std::fill(into, into + k, 'x');
    served += k;
    return k;
  };
  const auto line = readBoundedLine(source, 4096);
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(line->tooLong);
  EXPECT_LE(line->bytes.capacity(), 4096u + 4096u);
  EXPECT_EQ(served, total + 1) << "the whole line was read";
  EXPECT_FALSE(readBoundedLine(source, 4096).has_value());
}

}  // namespace
}  // namespace zem
