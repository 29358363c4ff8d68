#include "fakes/desktop/fake_desktop.h"

#include <cstdio>

namespace zem::testing {

using desktop::App;
using desktop::WindowRecord;

FakeDesktop::FakeDesktop() {
  streams.onCall = [this](std::string call) { calls.push_back(std::move(call)); };
  streams.logsLineText = true;
  streams.onEnd = [](int status) { throw FakeExit(status); };
}

std::vector<std::string> FakeDesktop::callsOf(const std::string& name) const {
  std::vector<std::string> found;
  const std::string prefix = name + "(";
  for (const auto& call : calls) {
    if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
  }
  return found;
}

std::vector<WindowRecord> FakeDesktop::windowList() {
  calls.push_back("windowList()");
  const int n = windowListCalls_++;
  return windowScript ? windowScript(n) : windows;
}

std::int32_t FakeDesktop::parentPid(std::int32_t pid) {
  calls.push_back("parentPid(" + std::to_string(pid) + ")");
  const auto it = parents.find(pid);
  return it == parents.end() ? -1 : it->second;
}

std::optional<App> FakeDesktop::runningApplication(std::int32_t pid) {
  calls.push_back("runningApplication(" + std::to_string(pid) + ")");
  if (apps.count(pid) == 0) return std::nullopt;
  return App{pid};
}

bool FakeDesktop::isTerminated(const App& app) {
  calls.push_back("isTerminated(" + std::to_string(app.pid) + ")");
  const auto it = apps.find(app.pid);
  return it == apps.end() || it->second.terminated;
}

bool FakeDesktop::isActive(const App& app) {
  calls.push_back("isActive(" + std::to_string(app.pid) + ")");
  const auto it = apps.find(app.pid);
  return it != apps.end() && it->second.active;
}

void FakeDesktop::activate(const App& app, std::uint32_t options) {
  calls.push_back("activate(" + std::to_string(app.pid) + ", " + std::to_string(options) + ")");
  const auto it = apps.find(app.pid);
  if (it != apps.end() && it->second.activatesOnRequest && !it->second.terminated) {
    for (auto& [pid, state] : apps) state.active = false;
    it->second.active = true;
    frontmostPid = app.pid;
  }
  if (onActivate) onActivate(*this, app, options);
}

std::optional<std::int32_t> FakeDesktop::frontmostApplicationPid() {
  calls.push_back("frontmostApplicationPid()");
  return frontmostPid;
}

std::string name(desktop::EventSource source) { return "s" + std::to_string(source.handle); }
std::string name(desktop::Event event) { return "e" + std::to_string(event.handle); }

namespace {

std::string hex(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::string number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

}  // namespace

std::optional<desktop::Event> FakeDesktop::made(const std::string& call, bool fails, const EventState& state) {
  if (fails) {
    calls.push_back(call + " -> none");
    return std::nullopt;
  }
  const desktop::Event event{nextEvent_++};
  events[event.handle] = state;
  calls.push_back(call + " -> " + name(event));
  return event;
}

desktop::EventSource FakeDesktop::createEventSource(std::int32_t state) {
  const desktop::EventSource source{emptySources ? 0 : nextSource_++};
  calls.push_back("createEventSource(" + std::to_string(state) + ") -> " + name(source));
  return source;
}

bool FakeDesktop::buttonState(std::int32_t state, std::uint32_t button) {
  calls.push_back("buttonState(" + std::to_string(state) + ", " + std::to_string(button) + ")");
  const auto it = buttonsDown.find({state, button});
  return it != buttonsDown.end() && it->second;
}

std::uint64_t FakeDesktop::flagsState(std::int32_t state) {
  calls.push_back("flagsState(" + std::to_string(state) + ")");
  const auto it = flagsWords.find(state);
  return it == flagsWords.end() ? 0 : it->second;
}

std::optional<desktop::Event> FakeDesktop::createEvent() {
  return made("createEvent()", failCreateEvent, {.position = pointer});
}

desktop::Point FakeDesktop::eventLocation(desktop::Event event) {
  calls.push_back("eventLocation(" + name(event) + ")");
  const auto it = events.find(event.handle);
  return it == events.end() ? desktop::Point{} : it->second.position;
}

std::optional<desktop::Event> FakeDesktop::createKeyboardEvent(desktop::EventSource source,
                                                               std::uint16_t keyCode, bool keyDown) {
  const std::string call = "createKeyboardEvent(" + name(source) + ", " + std::to_string(keyCode) + ", " +
                           (keyDown ? "down" : "up") + ")";
  return made(call, keyEventFails && keyEventFails(source, keyCode, keyDown),
              {.kind = EventState::Kind::keyboard,
               .source = source,
               .keyCode = keyCode,
               .keyDown = keyDown,
               .type = keyDown ? desktop::kEventKeyDown : desktop::kEventKeyUp});
}

std::optional<desktop::Event> FakeDesktop::createMouseEvent(desktop::EventSource source, std::uint32_t type,
                                                            desktop::Point position, std::uint32_t button) {
  const std::string call = "createMouseEvent(" + name(source) + ", " + std::to_string(type) + ", " +
                           number(position.x) + ", " + number(position.y) + ", " + std::to_string(button) + ")";
  return made(call, mouseEventFails && mouseEventFails(source, type, button),
              {.kind = EventState::Kind::mouse, .source = source, .type = type, .button = button, .position = position});
}

void FakeDesktop::setEventType(desktop::Event event, std::uint32_t type) {
  calls.push_back("setEventType(" + name(event) + ", " + std::to_string(type) + ")");
  events[event.handle].type = type;
}

bool FakeDesktop::setEventFlags(desktop::Event event, std::uint64_t flags) {
  const bool carried = (flags & flagsWithoutModifier) == 0;
  calls.push_back("setEventFlags(" + name(event) + ", " + hex(flags) + ")" + (carried ? "" : " -> refused"));
  events[event.handle].flags = flags;
  return carried;
}

bool FakeDesktop::postToPid(std::int32_t pid, desktop::Event event) {
  const bool taken = !pidsWithoutTarget.count(pid);
  calls.push_back("postToPid(" + std::to_string(pid) + ", " + name(event) + ")" + (taken ? "" : " -> not sent"));
  return taken;
}

void FakeDesktop::postAtHidTap(desktop::Event event) { calls.push_back("postAtHidTap(" + name(event) + ")"); }

bool FakeDesktop::mayPostEvents(desktop::PostTarget target) {
  calls.push_back(std::string("mayPostEvents(") +
                  (target == desktop::PostTarget::atHidTap ? "atHidTap" : "toProcess") + ")" + (mayPost ? "" : " -> no"));
  return mayPost;
}

bool FakeDesktop::postsConfirmed() {
  calls.push_back(std::string("postsConfirmed()") + (confirmsPosts ? "" : " -> no"));
  return confirmsPosts;
}

bool FakeDesktop::displayLost() {
  calls.push_back(std::string("displayLost()") + (losesDisplay ? " -> yes" : ""));
  return losesDisplay;
}

bool FakeDesktop::mayObserveKeyEvents() {
  calls.push_back(std::string("mayObserveKeyEvents()") + (mayObserveKeys ? "" : " -> no"));
  return mayObserveKeys;
}

bool FakeDesktop::createEventTap(std::uint64_t mask, desktop::TapCallback callback) {
  const std::uint64_t kept =
      mayObserveKeys ? mask
                     : mask & ~(std::uint64_t{1} << desktop::kEventKeyDown | std::uint64_t{1} << desktop::kEventKeyUp);
  const bool fails = tapFails || kept == 0;
  calls.push_back("createEventTap(" + hex(mask) + ")" + (fails ? " -> none" : ""));
  if (fails) return false;
  tapMask = kept;
  tapCallback = std::move(callback);
  return true;
}

void FakeDesktop::addTapToRunLoop() { calls.push_back("addTapToRunLoop()"); }

void FakeDesktop::enableTap() { calls.push_back("enableTap()"); }


void FakeDesktop::runLoop() {
  calls.push_back("runLoop()");
  for (std::size_t i = 0; i < tapEvents.size(); ++i) {
    const std::uint32_t type = tapEvents[i].type;
    // Like the platform's tap: only the types in its mask, and the
    // notifications that it was switched off.
    const bool notice = type == desktop::kEventTapDisabledByTimeout || type == desktop::kEventTapDisabledByUserInput;
    if (!notice && (type >= 64 || !(tapMask >> type & 1))) continue;
    uptime = tapEvents[i].uptime;
    if (tapCallback) tapCallback(type, desktop::TapEvent{i});
  }
}

std::int64_t FakeDesktop::eventTargetPid(desktop::TapEvent event) {
  calls.push_back("eventTargetPid(" + std::to_string(event.handle) + ")");
  return event.handle < tapEvents.size() ? tapEvents[event.handle].targetPid : 0;
}

void FakeDesktop::sleepMicros(std::uint32_t micros) {
  calls.push_back("sleepMicros(" + std::to_string(micros) + ")");
  sleptMicros += micros;
  if (onSleep) onSleep(*this, micros);
}

std::uint64_t FakeDesktop::uptimeNanos() {
  calls.push_back("uptimeNanos()");
  return uptime;
}

void FakeDesktop::runOnGlobalQueue(std::function<void()> work) {
  calls.push_back("runOnGlobalQueue()");
  queued.push_back(std::move(work));
}

WindowRecord makeWindow(std::int64_t number, std::int64_t ownerPid, double x, double y, double width,
                        double height, std::int64_t layer) {
  return WindowRecord{
      {desktop::kWindowNumber, number},
      {desktop::kWindowOwnerPID, ownerPid},
      {desktop::kWindowLayer, layer},
      {desktop::kWindowAlpha, 1.0},
      {desktop::kWindowOwnerName, "App"},
      {desktop::kWindowName, "Window"},
      {desktop::kWindowBounds, desktop::Dict{{"X", x}, {"Y", y}, {"Width", width}, {"Height", height}}},
  };
}

}  // namespace zem::testing
