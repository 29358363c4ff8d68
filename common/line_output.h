// The standard streams: whole lines out, lines in, ending the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zem {

// Writes the text and one line feed to standard output, then flushes. The
// line is written whole: flushAndExit on another thread waits for it.
void writeStdoutLine(std::string_view line);

// Flushes standard output and ends the process at once, without running
// static destructors or atexit handlers: safe from any thread while other
// threads still run. Must not be called while writing a line.
[[noreturn]] void flushAndExit(int status);

// Line buffering for standard output and standard error.
void setStdioLineBuffering();

// The next line of standard input as raw bytes without its line feed, or
// none at end of input. Blocks.
std::optional<std::string> readStdinLine();

// Reads one line of standard input, of any length, and throws it away; false
// at end of input or on a read error. A last line without its line feed
// still counts as a line.
bool skipStdinLine();

// Points standard error at /dev/null so that no library can print to it.
void silenceStderr();

}  // namespace zem
