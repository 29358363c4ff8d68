// Every line builder and escaper: whatever goes in, exactly one line comes
// out, a strict JSON reader accepts it, and it reads back as what went in.
//
// Input: one byte choosing the builder, then its values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.h"
#include "common/utf8.h"
#include "input-watch/activity.h"
#include "keys/release.h"
#include "fuzz_support.h"
#include "speech/availability.h"
#include "speech/events.h"
#include "window-at/output.h"
#include "window_checks.h"

namespace {

using zem::fuzz::FuzzInput;
using zem::fuzz::require;
using zem::fuzz::requireJsonLine;

void escaper(FuzzInput& in) {
  const std::string text = in.rest();
  const std::string line = "{\"t\":\"" + zem::escapeText(text) + "\"}";
  const auto parsed = requireJsonLine(line);
  require(parsed["t"] == zem::fuzz::escapedMeaning(text), "escaped text reads back as its valid UTF-8 form", text);
  require(zem::isValidUtf8(zem::toValidUtf8(text)), "repaired text is valid UTF-8", text);
}

void number(FuzzInput& in) {
  const double value = in.number();
  const std::string text = zem::formatDouble(value);
  const std::string line = "{\"n\":" + text + "}";
  require(zem::fuzz::readsBackAs(requireJsonLine(line)["n"], value), "a number reads back as the same double", line);
  // Screen coordinates and everything near them are plain decimals with a
  // point; an exponent only far outside.
  const double magnitude = std::fabs(value);
  if (value == 0 || (magnitude >= zem::kPlainDoubleMin && magnitude < zem::kPlainDoubleLimit)) {
    require(text.find_first_of("eE") == std::string::npos && text.find('.') != std::string::npos,
            "a number in the plain range is a decimal with a point", text);
  } else if (std::isfinite(value)) {
    require(text.find('e') != std::string::npos, "a number beyond the plain range has an exponent", text);
  }
}

void hitLine(FuzzInput& in) {
  zem::windowat::Hit hit;
  hit.id = in.integer();
  hit.pid = in.integer();
  hit.layer = in.integer();
  hit.own = in.flag();
  hit.owner = in.text(64);
  hit.title = in.text(200);
  hit.x = in.number();
  hit.y = in.number();
  hit.w = in.number();
  hit.h = in.number();
  zem::fuzz::requireHitLine(hit, in.flag());
}

void frontReport(FuzzInput& in) {
  zem::windowat::FrontReport report;
  report.pid = in.integer();
  report.running = in.flag();
  report.active = in.flag();
  report.front = in.integer();
  report.onscreen = in.flag();
  report.frontmostPid = in.integer();
  const std::string line = zem::windowat::frontReportLine(report);
  const auto parsed = requireJsonLine(line);
  require(parsed["pid"] == report.pid && parsed["running"] == report.running && parsed["active"] == report.active &&
              parsed["front"] == report.front && parsed["onscreen"] == report.onscreen &&
              parsed["frontmost_pid"] == report.frontmostPid,
          "the front report reads back as the report", line);
  requireJsonLine(zem::windowat::okLine(report.running));
}

// An event as the speech helper builds them: texts, Booleans, numbers and
// lists of numbers, here with any bytes and any doubles.
zem::speech::Event eventFrom(FuzzInput& in) {
  zem::speech::Event event = zem::speech::Event::object();
  const std::uint32_t keys = in.below(6);
  for (std::uint32_t k = 0; k < keys; ++k) {
    const std::string key = in.text(12);
    switch (in.below(5)) {
      case 0: event[key] = in.text(80); break;
      case 1: event[key] = in.flag(); break;
      case 2: event[key] = in.number(); break;
      case 3: event[key] = in.integer(); break;
      default: {
        zem::speech::Event list = zem::speech::Event::array();
        const std::uint32_t n = in.below(6);
        for (std::uint32_t i = 0; i < n; ++i) list.push_back(in.number());
        event[key] = list;
      }
    }
  }
  return event;
}

// The event as text for a message, whatever bytes its texts hold.
std::string shown(const zem::speech::Event& event) {
  return event.dump(-1, ' ', false, zem::speech::Event::error_handler_t::replace);
}

bool allFiniteAndValid(const zem::speech::Event& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_string()) return zem::isValidUtf8(value.get<std::string>());
  if (value.is_object()) {
    for (const auto& item : value.items()) {
      if (!zem::isValidUtf8(item.key()) || !allFiniteAndValid(item.value())) return false;
    }
  }
  if (value.is_array()) {
    for (const auto& element : value) {
      if (!allFiniteAndValid(element)) return false;
    }
  }
  return true;
}

void speechEvent(FuzzInput& in) {
  const zem::speech::Event event = eventFrom(in);
  const auto line = zem::speech::serializeEvent(event);
  // An event JSON cannot carry is dropped by design; every other one is
  // written whole.
  require(line.has_value() == allFiniteAndValid(event), "only what JSON cannot carry is dropped", shown(event));
  if (!line) return;
  const auto parsed = requireJsonLine(*line);
  require(zem::speech::Event(parsed) == event, "the event line reads back as the event", *line);
}

// A recogniser whose answers come from the input; its identifier is text
// from the platform, valid UTF-8.
class ScriptedRecognizer final : public zem::speech::Recognizer {
 public:
  explicit ScriptedRecognizer(FuzzInput& in)
      : available_(in.flag()), onDevice_(in.flag()), locale_(zem::toValidUtf8(in.text(40))) {}
  bool isAvailable() override { return available_; }
  bool supportsOnDeviceRecognition() override { return onDevice_; }
  std::string localeIdentifier() override { return locale_; }
  std::shared_ptr<zem::speech::RecognitionTask> recognitionTask(zem::speech::RecognitionRequest&,
                                                                zem::speech::ResultHandler) override {
    return nullptr;
  }

 private:
  bool available_;
  bool onDevice_;
  std::string locale_;
};

void checkReport(FuzzInput& in) {
  const bool withRecognizer = in.flag();
  ScriptedRecognizer recognizer(in);
  const auto status = static_cast<zem::speech::AuthStatus>(in.integer());
  const std::string locale = in.text(60);
  const auto report = zem::speech::checkReport(withRecognizer ? &recognizer : nullptr, status, locale);
  const auto line = zem::speech::serializeEvent(report);
  require(line.has_value(), "the check report is always written", shown(report));
  requireJsonLine(*line);
}

void unavailable(FuzzInput& in) {
  static const char* const kReasons[] = {"denied", "restricted", "notDetermined", "unknown", "recognizer_unavailable",
                                         "no_input_device", "audio_engine_failed", "recognition_error"};
  const std::string reason = kReasons[in.below(std::size(kReasons))];
  std::optional<std::string> detail;
  if (in.flag()) detail = in.text(120);
  const auto line = zem::speech::serializeEvent(zem::speech::unavailableEvent(reason, detail));
  require(line.has_value() || (detail && !zem::isValidUtf8(*detail)), "an \"unavailable\" line is written");
  if (line) requireJsonLine(*line);
}

void releaseReport(FuzzInput& in) {
  std::vector<std::string_view> released;
  for (const auto& row : zem::keys::kButtons) {
    if (in.flag()) released.push_back(row.entry);
  }
  for (const auto& row : zem::keys::kModifiers) {
    if (in.flag()) released.push_back(row.entry);
  }
  const bool posted = !in.flag();
  const std::string line = zem::keys::releaseLine(released, posted);
  const auto parsed = requireJsonLine(line);
  require(parsed["ok"] == posted && parsed["released"] == nlohmann::ordered_json(released),
          "the release report reads back as what was released", line);
}

void activity(FuzzInput& in) {
  static constexpr std::string_view kKinds[] = {"key", "mouse", "scroll"};
  const auto t = in.raw<std::uint64_t>();
  const std::string_view kind = kKinds[in.below(std::size(kKinds))];
  const std::int64_t pid = in.integer();
  const std::string line = zem::inputwatch::activityLine(t, kind, pid);
  const auto parsed = requireJsonLine(line);
  require(parsed["t"] == t && parsed["kind"] == kind && parsed["pid"] == pid,
          "the activity line reads back as the activity", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  switch (in.byte() % 9) {
    case 0: escaper(in); break;
    case 1: number(in); break;
    case 2: hitLine(in); break;
    case 3: frontReport(in); break;
    case 4: speechEvent(in); break;
    case 5: checkReport(in); break;
    case 6: unavailable(in); break;
    case 7: releaseReport(in); break;
    default: activity(in); break;
  }
  return 0;
}
