// The standard streams and the end of the process, as every program's logic
// uses them: whole lines out, lines in, and an ending that is safe from any
// thread. PosixStreams (common/posix_streams.h) is the real one on both
// platforms; tests use a recording fake.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zem {

// Which of the C library's streams setLineBuffered sets to line buffering.
enum class LineBuffered { Output, OutputAndError };

// One line of standard input as readLine gives it.
struct InputLine {
  std::string bytes;     // raw, without the line feed; empty when too long
  bool tooLong = false;  // longer than asked for: read to its end and dropped
};

class StandardStreams {
 public:
  virtual ~StandardStreams() = default;

  // Line buffering (no caller-supplied buffer, size 0) for standard output,
  // and for standard error where asked.
  virtual void setLineBuffered(LineBuffered streams) = 0;
  // One whole line to standard output, line feed added, out at once. A line
  // is never cut by endProcess on another thread.
  virtual void writeLine(std::string_view line) = 0;
  // The next line of standard input, or none at end of input (or when it
  // cannot be read). A line longer than maxBytes is read to its end and
  // dropped as it streams, never held whole, and comes back marked too long.
  // A last line without its line feed still counts as a line. Blocks.
  virtual std::optional<InputLine> readLine(std::size_t maxBytes) = 0;
  // Reads one line of standard input, of any length, and throws it away;
  // false at end of input or when it cannot be read. A last line without its
  // line feed still counts as a line.
  virtual bool skipLine() = 0;
  // The process is about to end, and the ending is on its way (posted to a
  // queue that may be stuck behind a line the host does not take): from now
  // on a line waits at most 100 ms for a host that does not read, then is
  // given up, so that the ending is not held up. Any thread.
  virtual void announceEnding() = 0;
  // Ends the process with the status, from any thread, without running
  // destructors under threads that still run. A line being written on
  // another thread is waited for while the host takes it, at most 100 ms
  // from the ending's announcement (this call announces it too). The real
  // streams never return; a fake may, so callers return right after it.
  virtual void endProcess(int status) = 0;
};

}  // namespace zem
