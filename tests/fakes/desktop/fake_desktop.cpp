#include "fakes/desktop/fake_desktop.h"

namespace zem::testing {

using desktop::App;
using desktop::WindowRecord;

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

void FakeDesktop::sleepMicros(std::uint32_t micros) {
  calls.push_back("sleepMicros(" + std::to_string(micros) + ")");
  sleptMicros += micros;
}

void FakeDesktop::writeLine(std::string_view line) {
  calls.push_back("writeLine(" + std::string(line) + ")");
  lines.emplace_back(line);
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
