#include "common/line_reader.h"

namespace zem {

std::optional<InputLine> readBoundedLine(const ChunkSource& source, std::size_t maxBytes) {
  InputLine line;
  bool any = false;
  char chunk[4096];
  for (;;) {
    const std::size_t n = source(chunk, sizeof chunk);
    if (n == 0) return any ? std::optional<InputLine>(std::move(line)) : std::nullopt;
    any = true;
    const bool ends = chunk[n - 1] == '\n';
    const std::size_t bytes = ends ? n - 1 : n;
    if (!line.tooLong) {
      if (line.bytes.size() + bytes > maxBytes) {
        line.tooLong = true;
        std::string().swap(line.bytes);
      } else {
        line.bytes.append(chunk, bytes);
      }
    }
    if (ends) return line;
  }
}

}  // namespace zem
