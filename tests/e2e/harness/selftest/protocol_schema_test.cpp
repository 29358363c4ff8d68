// docs/protocol.schema.json: it accepts every documented line, rejects near
// misses, and the harness fails a test whose program breaks it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/protocol_schema.h"

namespace zem::e2e {
namespace {

struct Line {
  const char* program;
  const char* text;
};

// Lines each program can write, among them the edges of every range.
const Line kAccepted[] = {
    {"zem-window-at", R"({"id":4711,"pid":812,"layer":0,"own":false,"owner":"Editor","title":"","x":100.0,"y":200.0,"w":800.0,"h":600.0})"},
    {"zem-window-at", R"({"id":1,"pid":-1,"layer":-20,"own":true,"owner":"","title":"t","x":null,"y":-1e+16,"w":0.0,"h":null,"changed":true})"},
    {"zem-window-at", R"({"none":true})"},
    {"zem-window-at", R"({"none":true,"changed":true})"},
    {"zem-window-at", R"({"pid":-2147483648,"running":false,"active":false,"front":0,"onscreen":false,"frontmost_pid":-1})"},
    {"zem-window-at", R"({"ok":false})"},
    {"zem-window-at", R"({"error":"no such app"})"},
    {"zem-keys", R"({"ok":true})"},
    {"zem-keys", R"({"ok":true,"released":[]})"},
    {"zem-keys", R"({"ok":false,"released":["mouse-left","mouse-right","mouse-other","cmd","shift","alt","ctrl"]})"},
    {"zem-keys", R"({"error":"event"})"},
    {"zem-keys", R"({"error":"usage: zem-keys <pid> <combo> | --release [pid ...]"})"},
    {"zem-speech", R"({"available":false,"auth":"unknown","locale":"xx-ZZ","onDevice":false})"},
    {"zem-speech", R"({"type":"level","level":0,"bands":[0,0.5,1,0.001,0.0]})"},
    {"zem-speech", R"({"type":"partial","text":""})"},
    {"zem-speech", R"({"reason":"error_flush","text":"a","type":"final"})"},
    {"zem-speech", R"({"type":"silent"})"},
    {"zem-speech", R"({"type":"unavailable","reason":"no_input_device"})"},
    {"zem-speech", R"({"type":"unavailable","reason":"recognition_error","detail":""})"},
    {"zem-input-watch", R"({"ready":true})"},
    {"zem-input-watch", R"({"error":"tap"})"},
    {"zem-input-watch", R"({"t":0,"kind":"scroll","pid":2147483647})"},
};

// Near misses: a key too many, a key missing, a wrong type, a value outside
// its list or range.
const Line kRejected[] = {
    {"zem-window-at", R"({"id":4711,"pid":812,"layer":0,"own":false,"owner":"Editor","title":"","x":100.0,"y":200.0,"w":800.0,"h":600.0,"alpha":1.0})"},
    {"zem-window-at", R"({"id":4711,"pid":812,"layer":0,"own":false,"owner":"Editor","x":100.0,"y":200.0,"w":800.0,"h":600.0})"},
    {"zem-window-at", R"({"id":4711.5,"pid":812,"layer":0,"own":false,"owner":"Editor","title":"","x":1.0,"y":2.0,"w":8.0,"h":6.0})"},
    {"zem-window-at", R"({"id":4711,"pid":812,"layer":0,"own":false,"owner":"Editor","title":"","x":"1","y":2.0,"w":8.0,"h":6.0})"},
    {"zem-window-at", R"({"id":1,"pid":2,"layer":0,"own":false,"owner":"","title":"","x":1.0,"y":2.0,"w":8.0,"h":6.0,"changed":false})"},
    {"zem-window-at", R"({"none":false})"},
    {"zem-window-at", R"({"pid":42,"running":true,"active":false,"front":4711,"onscreen":true})"},
    {"zem-window-at", R"({"pid":2147483648,"running":true,"active":false,"front":0,"onscreen":true,"frontmost_pid":1})"},
    {"zem-window-at", R"({"error":"usage: zem-window-at x y"})"},
    {"zem-keys", R"({"ok":false})"},
    {"zem-keys", R"({"ok":true,"released":["mouse-middle"]})"},
    {"zem-keys", R"({"ok":true,"released":["cmd","cmd"]})"},
    {"zem-keys", R"({"ok":true,"released":"cmd"})"},
    {"zem-keys", R"({"released":[]})"},
    {"zem-keys", R"({"error":"no such key"})"},
    {"zem-keys", R"({"ok":true,"error":"event"})"},
    {"zem-speech", R"({"available":true,"auth":"granted","locale":"zh-CN","onDevice":true})"},
    {"zem-speech", R"({"available":true,"auth":"authorized","locale":"zh-CN","onDevice":true,"type":"check"})"},
    {"zem-speech", R"({"type":"ready","onDevice":"true","locale":"zh-CN"})"},
    {"zem-speech", R"({"type":"level","level":1.001,"bands":[0,0,0,0,0]})"},
    {"zem-speech", R"({"type":"level","level":0.2,"bands":[0,0,0,0]})"},
    {"zem-speech", R"({"type":"final","text":"","reason":"silence"})"},
    {"zem-speech", R"({"type":"final","text":"a","reason":"timeout"})"},
    {"zem-speech", R"({"type":"silent","reason":"final"})"},
    {"zem-speech", R"({"type":"unavailable","reason":"audio_engine_failed"})"},
    {"zem-speech", R"({"type":"unavailable","reason":"denied","detail":"no"})"},
    {"zem-speech", R"({"type":"unavailable","reason":"busy"})"},
    {"zem-speech", R"({"type":"stopped"})"},
    {"zem-input-watch", R"({"t":-1,"kind":"key","pid":812})"},
    {"zem-input-watch", R"({"t":1,"kind":"click","pid":812})"},
    {"zem-input-watch", R"({"t":1,"kind":"key"})"},
    {"zem-input-watch", R"({"t":1,"kind":"key","pid":812,"window":5})"},
    {"zem-input-watch", R"({"ready":false})"},
    {"zem-input-watch", R"({"ok":true})"},
    {"zem-input-watch", R"(["ready"])"},
};

// The schema document as the harness reads it, without counting the check
// as a program line.
::testing::AssertionResult matches(const char* program, const char* line) {
  return matchesSchema(protocolSchema(), program, line);
}

TEST(ProtocolSchema, AcceptsEveryKindOfLine) {
  for (const Line& line : kAccepted) EXPECT_TRUE(matches(line.program, line.text));
}

TEST(ProtocolSchema, RejectsNearMisses) {
  for (const Line& line : kRejected) EXPECT_FALSE(matches(line.program, line.text));
}

TEST(ProtocolSchema, KeepsEachProgramsLinesApart) {
  EXPECT_FALSE(matches("zem-keys", R"({"none":true})"));
  EXPECT_FALSE(matches("zem-window-at", R"({"ready":true})"));
  EXPECT_FALSE(matches("zem-input-watch", R"({"type":"silent"})"));
  EXPECT_FALSE(matches("zem-speech", R"({"error":"tap"})"));
}

// Every JSON object that docs/protocol.md shows (code blocks and inline
// code) under a program's heading is a line of that program; a section of
// another name (the one for every program) ends the program's.
TEST(ProtocolSchema, AcceptsEveryExampleOfTheProtocolDocument) {
  std::ifstream in(ZEM_PROTOCOL_DOC);
  ASSERT_TRUE(in) << ZEM_PROTOCOL_DOC;
  const std::regex heading("^## (.*?)\\s*$");
  const std::regex programName("zem-[a-z-]+");
  const std::regex inlineCode("`(\\{[^`]*\\})`");
  std::string program, text;
  bool inBlock = false;
  int examples = 0;
  auto check = [&](const std::string& candidate) {
    const auto value = nlohmann::json::parse(candidate, nullptr, false);
    if (program.empty() || !value.is_object()) return;  // "[...]" and other sketches
    ++examples;
    EXPECT_TRUE(matches(program.c_str(), candidate.c_str())) << "docs/protocol.md, section " << program;
  };
  while (std::getline(in, text)) {
    std::smatch match;
    if (std::regex_match(text, match, heading)) {
      program = std::regex_match(match[1].str(), programName) ? match[1].str() : "";
    }
    if (text.rfind("```", 0) == 0) {
      inBlock = !inBlock;
    } else if (inBlock) {
      check(text);
    } else {
      for (auto it = std::sregex_iterator(text.begin(), text.end(), inlineCode); it != std::sregex_iterator(); ++it) {
        check((*it)[1]);
      }
    }
  }
  EXPECT_GE(examples, 20);
}

// A stand-in named as a program, in a scratch folder: a shell script that
// writes the given lines.
class StandIn {
 public:
  StandIn(const std::string& name, const std::string& lines) {
    char dir[] = "/tmp/zem-schema-XXXXXX";
    folder_ = ::mkdtemp(dir);
    path_ = folder_ + "/" + name;
    std::ofstream(path_) << "#!/bin/sh\nprintf '" << lines << "'\n";
    ::chmod(path_.c_str(), 0755);
  }
  ~StandIn() {
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string folder_, path_;
};

void readAll(const std::string& path) {
  ChildOptions options;
  options.argv = {path};
  ChildProcess child(options);
  child.waitExit(Millis(20000));
  (void)child.stdoutLines();
}

void readOnlyTheFirst(const std::string& path) {
  ChildOptions options;
  options.argv = {path};
  ChildProcess child(options);
  (void)child.waitForLine([](const std::string&) { return true; }, Millis(20000));
}

TEST(ProtocolSchema, FailsTheTestThatReadsALineBreakingIt) {
  StandIn keys("zem-keys", R"({"ok":true}\n{"ok":true,"extra":1}\n)");
  static std::string path;
  path = keys.path();
  EXPECT_NONFATAL_FAILURE(readAll(path), R"(zem-keys wrote a line that docs/protocol.schema.json rejects: {"ok":true,"extra":1})");
  // A line the test never read is checked when the child goes.
  EXPECT_NONFATAL_FAILURE(readOnlyTheFirst(path), "rejects");
}

TEST(ProtocolSchema, LeavesOtherChildrenAlone) {
  StandIn other("zem-keys-stand-in", R"({"ok":true,"extra":1}\nnot json\n)");
  readAll(other.path());
  EXPECT_EQ(protocolProgramOf("/usr/bin/zem-input-watch"), "zem-input-watch");
  EXPECT_EQ(protocolProgramOf("zem-speech"), "zem-speech");
  EXPECT_EQ(protocolProgramOf("/opt/zem-speech/bin/sh"), "");
}

}  // namespace
}  // namespace zem::e2e
