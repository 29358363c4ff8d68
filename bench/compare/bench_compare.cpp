// The table of `make bench BASE=...`: every figure of the base revision and
// of this tree, one value a turn each, judged by the rank-sum test
// (rank_sum.h).
//
//   bench_compare SAMPLES
//
// SAMPLES has one line a figure and turn, the record bench/judge.sh keeps
// with the side and the turn in front:
//   SIDE<TAB>TURN<TAB>NAME<TAB>VALUE<TAB>UNIT<TAB>TARGET<TAB>VERDICT[<TAB>TOLERANCE]
// SIDE is base or tree; TARGET "<= 3" (an operator and a number), "-" (shown,
// not judged), or "lower" / "higher" (judged only against a base).
// Prints the table and exits 1 when a figure regressed, failed to be
// measured in a turn of this tree, or is new and misses its target; 2 for
// a file it cannot read.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/compare/rank_sum.h"

namespace {

using namespace zem::bench;

struct Side {
  std::vector<double> values;
  int failed = 0;  // turns whose value was no number
};

struct Figure {
  std::string name, unit, target, tolerance;
  Side base, tree;
};

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
    fields.push_back(line.substr(from, tab - from));
  fields.push_back(line.substr(from));
  return fields;
}

bool parseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(out);
}

Better betterOf(const std::string& target) {
  if (target == "lower" || target.rfind("<", 0) == 0) return Better::Lower;
  if (target == "higher" || target.rfind(">", 0) == 0) return Better::Higher;
  return Better::None;
}

// The number of a target "<= 3"; nothing for "-", "lower" and "higher".
std::optional<double> targetNumber(const std::string& target) {
  std::istringstream in(target);
  std::string op;
  double goal = 0;
  if (!(in >> op >> goal)) return std::nullopt;
  return goal;
}

// A new figure (no base) against its target: "<= 3" and the like.
bool meetsTarget(double value, const std::string& target) {
  std::istringstream in(target);
  std::string op;
  double goal = 0;
  if (!(in >> op >> goal)) return false;
  if (op == "<=") return value <= goal;
  if (op == "<") return value < goal;
  if (op == ">=") return value >= goal;
  if (op == ">") return value > goal;
  return false;
}

std::string number(double v) {
  if (std::isnan(v)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

std::string withUnit(double v, const std::string& unit) {
  return std::isnan(v) || unit.empty() ? number(v) : number(v) + " " + unit;
}

std::string delta(const Comparison& c) {
  if (!c.significant) return "~";
  char text[32];
  if (c.baseMedian != 0)
    std::snprintf(text, sizeof text, "%+.1f%%", 100 * (c.treeMedian - c.baseMedian) / std::fabs(c.baseMedian));
  else
    std::snprintf(text, sizeof text, "%+.4g", c.treeMedian - c.baseMedian);
  return text;
}

std::string toleranceText(const Tolerance& t, const std::string& unit) {
  const std::string text = t.relative ? number(t.amount) + "%" : withUnit(t.amount, unit);
  return t.atLeast > 0 ? text + " or " + withUnit(t.atLeast, unit) : text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_compare SAMPLES\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "bench_compare: cannot read %s\n", argv[1]);
    return 2;
  }
  std::vector<Figure> figures;
  std::map<std::string, std::size_t> byName;
  std::map<std::string, int> turns;  // side -> the most turns seen
  for (std::string line; std::getline(in, line);) {
    const auto f = split(line);
    if (f.size() < 7 || (f[0] != "base" && f[0] != "tree")) continue;
    const auto [at, added] = byName.try_emplace(f[2], figures.size());
    if (added) figures.push_back({f[2], f[4], f[5], f.size() > 7 ? f[7] : "", {}, {}});
    Figure& figure = figures[at->second];
    // This tree states what the figure is, its target and its tolerance.
    if (f[0] == "tree") {
      figure.unit = f[4];
      figure.target = f[5];
      figure.tolerance = f.size() > 7 ? f[7] : "";
    }
    Side& side = f[0] == "base" ? figure.base : figure.tree;
    double v = 0;
    if (parseNumber(f[3], v)) side.values.push_back(v);
    else ++side.failed;
    turns[f[0]] = std::max(turns[f[0]], std::atoi(f[1].c_str()));
  }

  std::size_t width = 6;
  for (const auto& f : figures) width = std::max(width, f.name.size());
  const int w = static_cast<int>(width);
  std::printf("%-*s  %14s  %14s  %7s  %6s  %s\n", w, "figure", "base", "this tree", "delta", "p", "verdict");
  int regressed = 0, failed = 0, missed = 0, improved = 0;
  for (const auto& f : figures) {
    const Better better = betterOf(f.target);
    std::string verdict;
    Comparison c;
    c.baseMedian = median(f.base.values);
    c.treeMedian = median(f.tree.values);
    std::string p = "";
    if (f.tree.failed > 0) {
      verdict = "FAILED (no value in " + std::to_string(f.tree.failed) + " turn(s))";
      ++failed;
    } else if (f.tree.values.empty()) {
      verdict = "gone (only the base has it)";
    } else if (f.base.values.empty()) {
      if (better == Better::None || f.target == "lower" || f.target == "higher") {
        verdict = "new, not judged";
      } else if (meetsTarget(c.treeMedian, f.target)) {
        verdict = "new, met (target " + f.target + ")";
      } else {
        verdict = "new, MISSED (target " + f.target + ")";
        ++missed;
      }
    } else {
      auto tolerance = parseTolerance(f.tolerance);
      // Unless the figure states its own, a figure with a target may move by
      // 5% of the base or of its target, whichever is more: a figure far
      // inside its target (a CPU share of 0.0001 against 0.1) moves by more
      // than 5% of itself from turn to turn, without mattering.
      if (tolerance && f.tolerance.empty()) {
        if (const auto goal = targetNumber(f.target)) tolerance->atLeast = std::fabs(*goal) * tolerance->amount / 100;
      }
      c = compare(f.base.values, f.tree.values, better, tolerance.value_or(Tolerance{}));
      char text[16];
      std::snprintf(text, sizeof text, "%.3f", c.p);
      p = text;
      if (better == Better::None) {
        verdict = "not judged";
      } else if (!tolerance) {
        verdict = "FAILED (tolerance \"" + f.tolerance + "\" is no amount)";
        ++failed;
      } else {
        switch (c.change) {
          case Change::Same: verdict = "same"; break;
          case Change::Improved: verdict = "better"; ++improved; break;
          case Change::WorseWithinTolerance: verdict = "worse, within " + toleranceText(*tolerance, f.unit); break;
          case Change::Regressed:
            verdict = "REGRESSED (beyond " + toleranceText(*tolerance, f.unit) + ")";
            ++regressed;
            break;
        }
      }
      if (f.base.failed > 0) verdict += "; the base had no value in " + std::to_string(f.base.failed) + " turn(s)";
    }
    std::printf("%-*s  %14s  %14s  %7s  %6s  %s\n", w, f.name.c_str(), withUnit(c.baseMedian, f.unit).c_str(),
                withUnit(c.treeMedian, f.unit).c_str(), f.base.values.empty() ? "" : delta(c).c_str(), p.c_str(),
                verdict.c_str());
  }
  std::printf("%zu figures, medians of %d turn(s) of the base and %d of this tree: %d regressed, %d failed, "
              "%d new missed, %d better\n",
              figures.size(), turns["base"], turns["tree"], regressed, failed, missed, improved);
  if (std::min(turns["base"], turns["tree"]) < 4)
    std::printf("(with fewer than 4 turns a side no difference can reach p < %.2g: every figure reads \"same\")\n",
                kAlpha);
  return regressed + failed + missed > 0 || figures.empty() ? 1 : 0;
}
