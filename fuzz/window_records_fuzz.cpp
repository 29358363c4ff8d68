// Random window records, as a platform might hand them over (fields missing,
// of the wrong type, lazy, not-a-number, infinite, texts that are not UTF-8),
// a random process table and a random point, through the hit test and the
// front query.
//
// Properties: no crash or undefined behaviour; a hit lies at the point, is
// not skipped, is visible and is own or in layers 0 to 19; every line is one
// strict JSON line whose numbers read back as the values of the record.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/value.h"
#include "fakes/desktop/fake_desktop.h"
#include "fuzz_support.h"
#include "window-at/activation.h"
#include "window-at/front_query.h"
#include "window-at/hit_test.h"
#include "window-at/output.h"
#include "window-at/window_at.h"
#include "window_checks.h"

namespace {

using zem::desktop::Dict;
using zem::desktop::Value;
using zem::desktop::WindowRecord;
using zem::fuzz::FuzzInput;
using zem::fuzz::require;

// Process ids from a small set, so that owners, parents and the host's pid
// meet, and a few that are no 32-bit process id.
std::int64_t pidFrom(FuzzInput& in) {
  const std::uint8_t choice = in.byte();
  if (choice < 200) return choice % 10;
  return in.integer();
}

Value anyValue(FuzzInput& in, int depth);

Value numberValue(FuzzInput& in) {
  if (in.flag()) return Value(in.integer());
  return Value(in.number());
}

Value boundsValue(FuzzInput& in, int depth) {
  static const char* const kKeys[] = {"X", "Y", "Width", "Height", "x", ""};
  Dict dict;
  const std::uint32_t entries = in.below(7);
  for (std::uint32_t k = 0; k < entries; ++k) {
    const char* key = kKeys[in.below(std::size(kKeys))];
    dict[key] = in.below(8) == 0 ? anyValue(in, depth + 1) : numberValue(in);
  }
  return Value(std::move(dict));
}

Value anyValue(FuzzInput& in, int depth) {
  switch (in.below(depth > 2 ? 5 : 8)) {
    case 0: return Value();
    case 1: return Value(in.flag());
    case 2: return Value(in.integer());
    case 3: return Value(in.number());
    case 4: return Value(in.text(40));
    case 5: return boundsValue(in, depth);
    case 6: {
      // A lazy value, resolved on first read; it may resolve to a lazy one.
      Value inner = anyValue(in, depth + 1);
      return Value::lazy([inner] { return inner; });
    }
    default: {
      // A lazy value whose resolver reads the value itself.
      auto slot = std::make_shared<std::weak_ptr<zem::desktop::LazyCell>>();
      auto cell = std::make_shared<zem::desktop::LazyCell>([slot] {
        const auto self = slot->lock();
        return self ? Value(self->get().asInt() != nullptr) : Value();
      });
      *slot = cell;
      return Value::lazy(cell);
    }
  }
}

// A field: often the type the platform is meant to give, sometimes missing,
// sometimes anything at all; sometimes behind a lazy value.
Value fieldValue(FuzzInput& in, char kind) {
  Value value;
  switch (kind) {
    case 'p': value = Value(pidFrom(in)); break;
    case 'i': value = Value(in.integer()); break;
    case 'd': value = numberValue(in); break;
    case 't': value = Value(in.text(40)); break;
    default: value = boundsValue(in, 0); break;
  }
  if (in.below(6) == 0) value = anyValue(in, 0);
  if (in.below(4) == 0) value = Value::lazy([value] { return value; });
  return value;
}

WindowRecord recordFrom(FuzzInput& in) {
  struct Field {
    const char* key;
    char kind;
  };
  static const Field kFields[] = {{zem::desktop::kWindowNumber, 'i'}, {zem::desktop::kWindowOwnerPID, 'p'},
                                  {zem::desktop::kWindowLayer, 'i'},  {zem::desktop::kWindowAlpha, 'd'},
                                  {zem::desktop::kWindowBounds, 'b'}, {zem::desktop::kWindowOwnerName, 't'},
                                  {zem::desktop::kWindowName, 't'}};
  WindowRecord record;
  const std::uint8_t present = in.byte() | in.byte();  // most fields present
  for (std::size_t k = 0; k < std::size(kFields); ++k) {
    if ((present >> k) & 1) record[kFields[k].key] = fieldValue(in, kFields[k].kind);
  }
  return record;
}

std::vector<WindowRecord> windowsFrom(FuzzInput& in) {
  std::vector<WindowRecord> windows;
  const std::uint32_t count = in.below(12);
  for (std::uint32_t k = 0; k < count; ++k) windows.push_back(recordFrom(in));
  return windows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  zem::testing::FakeDesktop desktop;
  desktop.windows = windowsFrom(in);
  const std::uint32_t parentCount = in.below(12);
  for (std::uint32_t k = 0; k < parentCount; ++k) {
    desktop.parents[static_cast<std::int32_t>(pidFrom(in))] = static_cast<std::int32_t>(pidFrom(in));
  }
  const std::uint32_t appCount = in.below(6);
  for (std::uint32_t k = 0; k < appCount; ++k) {
    auto& app = desktop.apps[static_cast<std::int32_t>(pidFrom(in))];
    app.active = in.flag();
    app.terminated = in.flag();
    app.activatesOnRequest = in.flag();
  }
  if (in.flag()) desktop.frontmostPid = static_cast<std::int32_t>(pidFrom(in));
  // The list the second hit test (after an activation) and the front query
  // see; the first hit test reads desktop.windows directly.
  const auto afterActivation = windowsFrom(in);
  desktop.windowScript = [&](int) { return afterActivation; };

  zem::windowat::Command command;
  command.mode = zem::windowat::Mode::hitTest;
  command.x = in.number();
  command.y = in.number();
  command.filter.ownPid = pidFrom(in);
  const std::uint32_t skipCount = in.below(4);
  for (std::uint32_t k = 0; k < skipCount; ++k) command.filter.skip.insert(in.integer());
  command.activate = in.flag();
  const auto frontPid = static_cast<std::int32_t>(pidFrom(in));
  const std::int64_t frontWindow = in.integer();

  // The hit test on its own.
  const auto hit = zem::windowat::hitTest(
      desktop.windows, command.x, command.y, command.filter,
      [&](std::int32_t pid) { return desktop.parentPid(pid); });
  if (hit) {
    require(hit->x <= command.x && command.x <= hit->x + hit->w && hit->y <= command.y &&
                command.y <= hit->y + hit->h,
            "the point lies in the window hit");
    require(command.filter.skip.count(hit->id) == 0, "a skipped window is never hit");
    require(hit->own || (hit->layer >= 0 && hit->layer <= 19), "a foreign hit is in layers 0 to 19");
    zem::fuzz::requireHitLine(*hit, false);
  }

  // The whole hit-test mode, activation included, and the front query.
  try {
    int status = hit ? zem::windowat::finishHit(desktop, desktop.streams, *hit, command) : 0;
    if (hit) {
      require(status == 0, "the hit test ends with status 0");
      zem::fuzz::requireOneJsonLine(desktop.streams.texts());
    }
    desktop.streams.clearLines();
    status = zem::windowat::runFrontQuery(desktop, desktop.streams, frontPid, frontWindow);
    require(status == 0, "the front query ends with status 0");
    const auto report = zem::fuzz::requireOneJsonLine(desktop.streams.texts());
    require(report["pid"] == frontPid, "the front report names the pid asked about", desktop.streams.texts().front());
  } catch (const zem::testing::FakeExit&) {
    require(false, "the window probe never ends the process itself");
  }
  return 0;
}
