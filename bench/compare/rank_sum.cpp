#include "bench/compare/rank_sum.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zem::bench {

double median(std::vector<double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace {

// Up to this many values in all, the distribution of the rank sum is counted
// exactly (the table grows with the square of the count).
constexpr std::size_t kExactUpTo = 60;

}  // namespace

double rankSumP(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.empty() || b.empty()) return 1;
  struct Value {
    double v;
    bool inA;
  };
  std::vector<Value> pooled;
  for (double v : a) pooled.push_back({v, true});
  for (double v : b) pooled.push_back({v, false});
  std::sort(pooled.begin(), pooled.end(), [](const Value& x, const Value& y) { return x.v < y.v; });
  const std::size_t n = pooled.size(), na = a.size(), nb = b.size();

  // Twice each value's rank (1-based), ties sharing their mean: the sum of
  // the first and last position of the tie, a whole number.
  std::vector<long> rank2(n);
  double tieTerm = 0;  // sum of t^3 - t over the ties, for the variance
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    while (j + 1 < n && pooled[j + 1].v == pooled[i].v) ++j;
    for (std::size_t k = i; k <= j; ++k) rank2[k] = static_cast<long>(i + 1 + j + 1);
    const double t = static_cast<double>(j - i + 1);
    tieTerm += t * t * t - t;
    i = j + 1;
  }
  if (tieTerm == static_cast<double>(n) * n * n - static_cast<double>(n)) return 1;  // all equal

  long observed = 0;
  for (std::size_t k = 0; k < n; ++k)
    if (pooled[k].inA) observed += rank2[k];
  // The expected rank sum of a, doubled: na * (n + 1).
  const long expected = static_cast<long>(na * (n + 1));
  const long distance = std::labs(observed - expected);

  if (n <= kExactUpTo) {
    // ways[k][s]: the splits of the values so far that put k of them in a
    // with doubled rank sum s.
    const long maxSum = static_cast<long>(n * (n + 1));
    std::vector<std::vector<double>> ways(na + 1, std::vector<double>(maxSum + 1, 0));
    ways[0][0] = 1;
    for (std::size_t item = 0; item < n; ++item) {
      const long r = rank2[item];
      for (std::size_t k = std::min(na, item + 1); k >= 1; --k)
        for (long s = maxSum; s >= r; --s) ways[k][s] += ways[k - 1][s - r];
    }
    double all = 0, asFar = 0;
    for (long s = 0; s <= maxSum; ++s) {
      all += ways[na][s];
      if (std::labs(s - expected) >= distance) asFar += ways[na][s];
    }
    return std::min(1.0, asFar / all);
  }

  // U of a, its mean and its variance with the tie correction.
  const double u = observed / 2.0 - static_cast<double>(na) * (na + 1) / 2.0;
  const double mean = static_cast<double>(na) * nb / 2.0;
  const double nd = static_cast<double>(n);
  const double variance = static_cast<double>(na) * nb / 12.0 * ((nd + 1) - tieTerm / (nd * (nd - 1)));
  if (variance <= 0) return 1;
  const double z = std::max(0.0, std::fabs(u - mean) - 0.5) / std::sqrt(variance);
  return std::min(1.0, std::erfc(z / std::sqrt(2.0)));
}

std::optional<Tolerance> parseTolerance(const std::string& text) {
  if (text.empty()) return Tolerance{};
  Tolerance tolerance;
  std::string number = text;
  tolerance.relative = number.back() == '%';
  if (tolerance.relative) number.pop_back();
  if (number.empty()) return std::nullopt;
  char* end = nullptr;
  tolerance.amount = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || !std::isfinite(tolerance.amount) || tolerance.amount < 0)
    return std::nullopt;
  return tolerance;
}

Comparison compare(const std::vector<double>& base, const std::vector<double>& tree, Better better,
                   Tolerance tolerance, double alpha) {
  Comparison c;
  c.baseMedian = median(base);
  c.treeMedian = median(tree);
  c.p = rankSumP(base, tree);
  c.significant = c.p < alpha && c.baseMedian != c.treeMedian;
  if (!c.significant || better == Better::None) return c;
  const bool worse = better == Better::Lower ? c.treeMedian > c.baseMedian : c.treeMedian < c.baseMedian;
  if (!worse) {
    c.change = Change::Improved;
    return c;
  }
  const double allowed = std::max(
      tolerance.atLeast, tolerance.relative ? std::fabs(c.baseMedian) * tolerance.amount / 100 : tolerance.amount);
  c.change = std::fabs(c.treeMedian - c.baseMedian) > allowed ? Change::Regressed : Change::WorseWithinTolerance;
  return c;
}

}  // namespace zem::bench
