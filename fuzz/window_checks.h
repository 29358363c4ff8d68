// The window probe's hit line read back: what the fuzz targets of the hit
// test and of the line builders both check.
#pragma once

#include <string>

#include "fuzz_support.h"
#include "window-at/output.h"

namespace zem::fuzz {

// The hit line is one strict JSON line that reads back as the hit: its
// integers, its texts in the escaper's valid UTF-8 form, its numbers as the
// same doubles (null where JSON has no form), "changed" only when changed.
inline void requireHitLine(const windowat::Hit& hit, bool changed) {
  const std::string line = windowat::hitLine(hit, changed);
  const auto parsed = requireJsonLine(line);
  require(parsed["id"] == hit.id && parsed["pid"] == hit.pid && parsed["layer"] == hit.layer &&
              parsed["own"] == hit.own && parsed["owner"] == escapedMeaning(hit.owner) &&
              parsed["title"] == escapedMeaning(hit.title),
          "the hit line reads back as the hit", line);
  require(readsBackAs(parsed["x"], hit.x) && readsBackAs(parsed["y"], hit.y) && readsBackAs(parsed["w"], hit.w) &&
              readsBackAs(parsed["h"], hit.h),
          "the hit line's numbers read back as the bounds", line);
  require(parsed.contains("changed") == changed && (!changed || parsed["changed"] == true),
          "\"changed\":true only when changed", line);
}

}  // namespace zem::fuzz
