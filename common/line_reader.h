// Lines of standard input with a bound on what is held: a line longer than
// the caller can use is read to its end and dropped as its bytes stream
// past, so that a host writing a line of any length costs no more memory
// than the bound.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "common/standard_streams.h"

namespace zem {

// Reads at most n bytes into `into`, stopping after a line feed; returns how
// many it read, 0 at the end of input (or when it cannot read).
using ChunkSource = std::function<std::size_t(char* into, std::size_t n)>;

// The next line from the source, without its line feed; none at the end of
// input. A last line without its line feed still counts. A line longer than
// maxBytes comes back empty and marked too long, having held at most
// maxBytes plus one chunk (4 KiB) of it at any time.
std::optional<InputLine> readBoundedLine(const ChunkSource& source, std::size_t maxBytes);

}  // namespace zem
