// A benchmark program's figures in the form bench/judge.sh reads
// (bench_judge_lines): one tab-separated line each, judged against its target
// and kept for the summary by the script that runs the program.
#pragma once

#include <cstdio>

namespace zem::bench {

// A figure with a target: op is "<=", ">=", "<" or ">"; unit is the unit of
// both value and target. Against a base (`make bench BASE=REV`) it may get
// worse by its tolerance: a share of the base's median ("10%") or an amount
// in unit ("0.5"); nullptr for the default (5%).
inline void printFigure(const char* name, double value, const char* unit, const char* op, double target,
                        const char* tolerance = nullptr) {
  std::printf("figure\t%s\t%.4g\t%s\t%s\t%g\t%s\n", name, value, unit, op, target, tolerance ? tolerance : "");
  std::fflush(stdout);
}

// A figure judged only against a base, whose only yardstick is the build
// before: better is "lower" or "higher"; tolerance as above.
inline void printAgainstBase(const char* name, double value, const char* unit, const char* better,
                             const char* tolerance = nullptr) {
  std::printf("figure\t%s\t%.4g\t%s\t%s\t%s\n", name, value, unit, better, tolerance ? tolerance : "");
  std::fflush(stdout);
}

// A figure that is shown but not judged, and why it is no goal.
inline void printInfo(const char* name, double value, const char* unit, const char* reason) {
  std::printf("figure\t%s\t%.4g\t%s\tinfo\t%s\n", name, value, unit, reason);
  std::fflush(stdout);
}

}  // namespace zem::bench
