// The values of a property as the X server sends them.
#include "desktop/x11/x11_property.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zem::desktop::x11 {
namespace {

Property property(std::uint8_t format, std::string bytes) {
  Property p;
  p.type = XCB_ATOM_ATOM;
  p.format = format;
  p.bytes = std::move(bytes);
  return p;
}

// Words in the machine's byte order, as xcb hands them over.
std::string wordBytes(std::vector<std::uint32_t> words) {
  return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
}

TEST(Property, WordsOfFormat32OnlyAndWholeWordsOnly) {
  struct Case {
    const char* name;
    Property p;
    std::vector<std::uint32_t> words;
  };
  const Case cases[] = {
      // A window manager leaves _NET_WM_STATE empty on managed windows.
      {"empty", property(32, ""), {}},
      {"two words", property(32, wordBytes({7, 0xffffffff})), {7, 0xffffffff}},
      {"a cut last word is left out", property(32, wordBytes({42}) + "ab"), {42}},
      {"not format 32", property(8, "abcdefgh"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.p.words(), c.words) << c.name;
}

}  // namespace
}  // namespace zem::desktop::x11
