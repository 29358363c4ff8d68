// The statistics that judge a figure of this tree against the same figure of
// a base revision: each side has one value per turn, and a difference
// counts only when the rank-sum test (Mann-Whitney U) says it is beyond the
// spread of the turns, then only as a regression when it is also worse than
// the figure's tolerance.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zem::bench {

// The median; NaN for no values.
double median(std::vector<double> values);

// Two-sided p of the rank-sum test of a against b: the chance that a split
// of the pooled values into groups of these sizes, every split as likely,
// gives rank sums at least as far from their expectation as these do. Tied
// values share their mean rank. Exact up to 60 values in all (every split
// counted), the normal approximation with the tie correction beyond. 1 when
// either side is empty or all values are equal.
double rankSumP(const std::vector<double>& a, const std::vector<double>& b);

// Which way a figure improves; None for a figure that is shown, not judged.
enum class Better { Lower, Higher, None };

// How much worse than the base a figure may get before it is a regression:
// a share of the base's median ("5%") or an amount in the figure's unit
// ("0.3").
struct Tolerance {
  double amount = 5;
  bool relative = true;
  double atLeast = 0;  // what it allows at the least, in the figure's unit
};

// "5%", "0.3" or "" (the default, 5%); nothing for anything else.
std::optional<Tolerance> parseTolerance(const std::string& text);

enum class Change {
  Same,                  // not beyond the spread of the turns (or equal medians)
  Improved,              // beyond the spread, the better way
  WorseWithinTolerance,  // beyond the spread, worse, but by no more than the tolerance
  Regressed,             // beyond the spread and worse by more than the tolerance
};

struct Comparison {
  double baseMedian = 0, treeMedian = 0;
  double p = 1;
  bool significant = false;  // p below the significance level and the medians differ
  Change change = Change::Same;
};

// The significance level of the comparison.
constexpr double kAlpha = 0.05;

// The tree's values against the base's. A figure that improves no way
// (Better::None) is always Same; whether it moved shows in significant.
Comparison compare(const std::vector<double>& base, const std::vector<double>& tree, Better better,
                   Tolerance tolerance, double alpha = kAlpha);

}  // namespace zem::bench
