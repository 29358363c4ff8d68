// The exact lines of the window probe and their escaping.
#include <limits>

#include "probe_fixture.h"
#include "window-at/output.h"

namespace zem::windowat::test {
namespace {

Hit editorHit() { return Hit{4711, 812, 0, "Editor", "say \"hi\"", 100, 200, 800, 600, false}; }

TEST(HitLine, ExampleLine) {
  const std::string line = hitLine(editorHit());
  EXPECT_EQ(line,
            R"({"id":4711,"pid":812,"layer":0,"own":false,"owner":"Editor","title":"say \"hi\"","x":100.0,"y":200.0,"w":800.0,"h":600.0})");
  expectStrictJson(line);
  const auto parsed = parseLine(line);
  EXPECT_EQ(keysOf(parsed), (std::vector<std::string>{"id", "pid", "layer", "own", "owner", "title", "x",
                                                      "y", "w", "h"}));
  EXPECT_EQ(parsed["title"], "say \"hi\"");
}

TEST(HitLine, ChangedKeyOnlyWhenTrue) {
  const std::string plain = hitLine(editorHit(), false);
  EXPECT_EQ(plain.find("changed"), std::string::npos);
  EXPECT_EQ(hitLine(editorHit()), plain);

  const std::string changed = hitLine(editorHit(), true);
  EXPECT_EQ(changed, plain.substr(0, plain.size() - 1) + R"(,"changed":true})");
  const auto parsed = parseLine(changed);
  EXPECT_EQ(keysOf(parsed).back(), "changed");
  EXPECT_EQ(parsed["changed"], true);
}

TEST(HitLine, NumbersAndBooleans) {
  Hit hit{-3, -1, -20, "", "", -1440, 0, 1279.5, 0.1, true};
  const std::string line = hitLine(hit);
  EXPECT_EQ(line,
            R"({"id":-3,"pid":-1,"layer":-20,"own":true,"owner":"","title":"","x":-1440.0,"y":0.0,"w":1279.5,"h":0.1})");
  expectStrictJson(line);

  hit = Hit{INT64_MAX, INT64_MIN, 0, "a", "b", -3.25, 1e22, 1e-7, -0.0, false};
  const std::string extreme = hitLine(hit);
  expectStrictJson(extreme);
  const auto parsed = parseLine(extreme);
  EXPECT_EQ(parsed["id"].get<std::int64_t>(), INT64_MAX);
  EXPECT_EQ(parsed["pid"].get<std::int64_t>(), INT64_MIN);
  EXPECT_EQ(parsed["x"].get<double>(), -3.25);
  EXPECT_EQ(parsed["y"].get<double>(), 1e22);
  EXPECT_EQ(parsed["w"].get<double>(), 1e-7);
}

// JSON has no infinity or not-a-number; such sizes print as null so that the
// line still parses.
TEST(HitLine, NonFiniteNumbersPrintAsNull) {
  const Hit hit{1, 2, 0, "o", "t", 0, std::numeric_limits<double>::quiet_NaN(),
                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), false};
  const std::string line = hitLine(hit);
  EXPECT_NE(line.find(R"("x":0.0,"y":null,"w":null,"h":null})"), std::string::npos) << line;
  expectStrictJson(line);
}

TEST(HitLine, OwnerAndTitleEscaping) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;  // between the quotes
  };
  const Case cases[] = {
      {"plain", "Editor", "Editor"},
      {"empty", "", ""},
      {"quote", "say \"hi\"", R"(say \"hi\")"},
      {"backslash", R"(C:\dir)", R"(C:\\dir)"},
      {"backslash before quote", R"(a\"b)", R"(a\\\"b)"},
      {"line feed", "two\nlines\n", "two lines "},
      {"tab and carriage return", "a\tb\rc", R"(a\tb\rc)"},
      {"other control characters", std::string("x\x01y\x1f") + '\0' + "z", R"(x\u0001y\u001f\u0000z)"},
      {"non-ASCII as is", "Grüße – 日本", "Grüße – 日本"},
      {"invalid UTF-8", "a\xff" "b\xc3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"slash untouched", "a/b", "a/b"},
  };
  for (const auto& c : cases) {
    for (bool inTitle : {false, true}) {
      Hit hit = editorHit();
      (inTitle ? hit.title : hit.owner) = c.text;
      const std::string line = hitLine(hit);
      const std::string key = inTitle ? R"("title":")" : R"("owner":")";
      EXPECT_NE(line.find(key + c.written + "\""), std::string::npos) << c.name << ": " << line;
      EXPECT_EQ(line.find('\n'), std::string::npos) << c.name;
      EXPECT_NO_THROW(parseLine(line)) << c.name << ": " << line;
    }
    EXPECT_EQ(esc(c.text), c.written) << c.name;
  }
}

TEST(HitLine, EscapedTextReadsBackAsWritten) {
  const std::string title = "quote \" backslash \\ tab \t bell \x07 end";
  Hit hit = editorHit();
  hit.title = title;
  EXPECT_EQ(parseLine(hitLine(hit))["title"], title);
}

TEST(HitLine, OutWritesOneLineThroughTheServices) {
  zem::testing::FakeDesktop fake;
  writeHit(fake.streams, editorHit(), true);
  EXPECT_EQ(fake.calls, std::vector<std::string>{"writeLine(" + hitLine(editorHit(), true) + ")"});
}

TEST(OtherLines, FixedTexts) {
  EXPECT_EQ(kNoneLine, R"({"none":true})");
  EXPECT_EQ(kNoneChangedLine, R"({"none":true,"changed":true})");
  EXPECT_EQ(kNoSuchAppLine, R"({"error":"no such app"})");
  EXPECT_EQ(okLine(true), R"({"ok":true})");
  EXPECT_EQ(okLine(false), R"({"ok":false})");
  for (const std::string& line : {std::string(kNoneLine), std::string(kNoneChangedLine),
                                 std::string(kNoSuchAppLine), std::string(kUsageLine), okLine(true),
                                 okLine(false)}) {
    expectStrictJson(line);
  }
  EXPECT_EQ(keysOf(parseLine(std::string(kNoneChangedLine))), (std::vector<std::string>{"none", "changed"}));
}

TEST(OtherLines, FrontReport) {
  const std::string line = frontReportLine(FrontReport{42, true, false, 4711, true, -1});
  EXPECT_EQ(line, R"({"pid":42,"running":true,"active":false,"front":4711,"onscreen":true,"frontmost_pid":-1})");
  expectStrictJson(line);
  EXPECT_EQ(keysOf(parseLine(line)), (std::vector<std::string>{"pid", "running", "active", "front",
                                                               "onscreen", "frontmost_pid"}));
}

}  // namespace
}  // namespace zem::windowat::test
