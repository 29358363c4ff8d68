#include "common/utf8.h"

#include <gtest/gtest.h>

namespace zem {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  for (const char* good : {"", "stop", "编辑器", "\xF0\x9F\x98\x80", "a\x7f"}) EXPECT_TRUE(isValidUtf8(good)) << good;
  for (const char* bad : {"stop\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"}) {
    EXPECT_FALSE(isValidUtf8(bad)) << bad;
  }
}

}  // namespace
}  // namespace zem
