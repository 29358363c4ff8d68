#include "window-at/output.h"

#include "common/json_text.h"

namespace zem::windowat {

namespace {

std::string boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string esc(std::string_view text) { return escapeText(text); }

std::string hitLine(const Hit& hit, bool changed) {
  return "{\"id\":" + std::to_string(hit.id) + ",\"pid\":" + std::to_string(hit.pid) +
         ",\"layer\":" + std::to_string(hit.layer) + ",\"own\":" + boolText(hit.own) +
         ",\"owner\":\"" + esc(hit.owner) + "\",\"title\":\"" + esc(hit.title) +
         "\",\"x\":" + formatDouble(hit.x) + ",\"y\":" + formatDouble(hit.y) +
         ",\"w\":" + formatDouble(hit.w) + ",\"h\":" + formatDouble(hit.h) +
         (changed ? ",\"changed\":true}" : "}");
}

void writeHit(StandardStreams& streams, const Hit& hit, bool changed) {
  streams.writeLine(hitLine(hit, changed));
}

std::string frontReportLine(const FrontReport& report) {
  return "{\"pid\":" + std::to_string(report.pid) + ",\"running\":" + boolText(report.running) +
         ",\"active\":" + boolText(report.active) + ",\"front\":" + std::to_string(report.front) +
         ",\"onscreen\":" + boolText(report.onscreen) +
         ",\"frontmost_pid\":" + std::to_string(report.frontmostPid) + "}";
}

std::string okLine(bool ok) { return "{\"ok\":" + boolText(ok) + "}"; }

}  // namespace zem::windowat
