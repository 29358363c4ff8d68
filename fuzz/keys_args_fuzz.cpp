// zem-keys' argument vectors through a whole run on a fake desktop, whose
// held buttons and modifiers, failing event creation and quitting target
// come from the input too.
//
// Properties: exactly one strict JSON line, the one its exit status goes
// with; the key form posts exactly a key-down and a key-up of the key and
// modifiers that parseCombo reads from the combination, to the pid asked
// for, and nothing else; the release form reports what it posted. Each
// input also runs without permission to post: then nothing is posted and
// permission is asked at most once; the key form gives the same line
// unless it would have sent the keys, when it gives the event error; the
// release form gives the same entries, with "ok" false exactly when the
// permitted run posted anything.
//
// Input: one byte of desktop script, then the arguments separated by NUL
// bytes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/numbers.h"
#include "desktop_run.h"
#include "keys/combo.h"
#include "keys/key_sender.h"

namespace {

using zem::fuzz::require;
using zem::testing::FakeDesktop;

constexpr std::int32_t kRunning = 700;
constexpr std::int32_t kEnded = 701;
constexpr std::int32_t kQuitting = 702;  // ends while its keys are delivered

void setUp(FakeDesktop& desktop, std::uint8_t script) {
  desktop.apps[kRunning] = {};
  desktop.apps[kEnded].terminated = true;
  desktop.apps[kQuitting] = {};
  desktop.onSleep = [](FakeDesktop& d, std::uint32_t) { d.apps[kQuitting].terminated = true; };
  desktop.buttonsDown[{zem::desktop::kStateCombinedSession, 0}] = script & 1;
  desktop.buttonsDown[{zem::desktop::kStateCombinedSession, 2}] = script & 2;
  desktop.flagsWords[zem::desktop::kStateCombinedSession] =
      (script & 4 ? zem::desktop::kFlagCommand | zem::desktop::kFlagShift : 0);
  desktop.flagsWords[zem::desktop::kStateHIDSystem] = (script & 8 ? zem::desktop::kFlagShift : 0);
  desktop.emptySources = script & 0x10;
  desktop.failCreateEvent = script & 0x20;
  if (script & 0x40) {
    desktop.keyEventFails = [](zem::desktop::EventSource, std::uint16_t, bool down) { return !down; };
  }
}

void checkKeyForm(const FakeDesktop& desktop, const std::vector<std::string>& args, const std::string& line) {
  require(desktop.callsOf("postAtHidTap").empty(), "the key form posts nothing at the hardware tap", line);
  const auto posts = desktop.callsOf("postToPid");
  if (line != zem::keys::kOkLine && line != zem::keys::kAppQuitLine) {
    require(posts.empty(), "a key form that fails before sending posts nothing", line);
    return;
  }
  require(posts.size() == 2, "the key form posts one key-down and one key-up", line);
  const zem::keys::Combo combo = zem::keys::parseCombo(args[2]);
  require(combo.key.has_value(), "keys are sent only for a combination with a key", args[2]);
  const std::string pid = "postToPid(" + std::to_string(*zem::parseInt32(args[1]));
  std::vector<bool> downs;
  for (const auto& [handle, event] : desktop.events) {
    if (event.kind != FakeDesktop::EventState::Kind::keyboard) continue;
    require(event.keyCode == *combo.key && event.flags == combo.flags,
            "the events carry the combination's key and modifiers", args[2]);
    downs.push_back(event.keyDown);
  }
  require(downs == std::vector<bool>{true, false}, "a key-down, then a key-up", args[2]);
  for (const auto& post : posts) {
    require(post.compare(0, pid.size() + 2, pid + ", ") == 0, "the events go to the pid asked for", post);
  }
}

}  // namespace

std::size_t postsOf(const FakeDesktop& desktop) {
  return desktop.callsOf("postAtHidTap").size() + desktop.callsOf("postToPid").size();
}

bool asked(const FakeDesktop& desktop) { return !desktop.callsOf("mayPostEvents").empty(); }

// The same request on the same desktop, without permission to post, against
// the permitted run.
void checkWithoutPermission(std::uint8_t script, const std::vector<std::string>& args,
                            const zem::fuzz::OneShotRun& permitted, const FakeDesktop& permittedDesktop) {
  FakeDesktop desktop;
  setUp(desktop, script);
  desktop.mayPost = false;
  const auto run = zem::fuzz::runOneShot(desktop, [&](FakeDesktop& d) { return zem::keys::runKeys(d, d.streams, args); });
  require(postsOf(desktop) == 0, "nothing is posted without permission", run.line);
  require(desktop.callsOf("mayPostEvents").size() <= 1, "permission is asked at most once", run.line);
  if (args.size() >= 2 && args[1] == "--release") {
    require(run.status == 0 && run.parsed["released"] == permitted.parsed["released"],
            "without permission the release report lists the same entries", run.line);
    require(run.parsed["ok"] == (postsOf(permittedDesktop) == 0), "\"ok\" is false when releases were withheld",
            run.line);
    return;
  }
  require(asked(desktop) == asked(permittedDesktop), "permission is asked at the same point", run.line);
  if (asked(desktop)) {
    require(run.line == zem::keys::kEventLine && run.status == 1, "keys that may not be posted give the event error",
            run.line);
    require(desktop.callsOf("createKeyboardEvent").empty(), "no key event is made without permission", run.line);
  } else {
    require(run.line == permitted.line && run.status == permitted.status,
            "faults found before permission is asked keep their line", run.line);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  FakeDesktop desktop;
  setUp(desktop, data[0]);
  const auto args = zem::fuzz::argumentsFrom("zem-keys", data + 1, size - 1);
  const auto run = zem::fuzz::runOneShot(desktop, [&](FakeDesktop& d) { return zem::keys::runKeys(d, d.streams, args); });
  checkWithoutPermission(data[0], args, run, desktop);

  static const std::map<std::string_view, int> kStatusOf = {
      {zem::keys::kOkLine, 0},        {zem::keys::kUnknownKeyLine, 2}, {zem::keys::kNoSuchAppLine, 1},
      {zem::keys::kEventLine, 1},     {zem::keys::kAppQuitLine, 1},    {zem::keys::kUsageLine, 2}};
  require(desktop.callsOf("mayPostEvents").size() <= 1, "permission is asked at most once", run.line);
  require(postsOf(desktop) > 0 ? asked(desktop) : !asked(desktop) || run.line == zem::keys::kEventLine,
          "permission is asked when there is something to post, and only then", run.line);
  if (args.size() >= 2 && args[1] == "--release") {
    require(run.status == 0 && run.parsed.size() == 2 && run.parsed["ok"] == true && run.parsed["released"].is_array(),
            "the release form reports, with status 0", run.line);
    const std::size_t hardwarePosts = desktop.callsOf("postAtHidTap").size();
    // Each entry is one release posted; the Escape tap may add two posts.
    require(run.parsed["released"].size() == hardwarePosts || run.parsed["released"].size() + 2 == hardwarePosts,
            "the release report lists what was released", run.line);
    return 0;
  }
  const auto status = kStatusOf.find(run.line);
  require(status != kStatusOf.end(), "the key form writes one of its lines", run.line);
  require(status->second == run.status, "the exit status goes with the line", run.line);
  if (run.line != zem::keys::kUsageLine) checkKeyForm(desktop, args, run.line);
  return 0;
}
