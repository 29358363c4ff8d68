/*
 * Checks the statistics behind the base-against-tree comparison from the bottom up: the p value of
 * the rank-sum test, the judgement built on it, the reading of tolerance text and the median.
 * Small p cases are held against closed-form counts or against a slow enumeration that works from
 * pair counts instead of ranks, so the two computations share no method. A separate test with 80
 * values reaches the normal approximation, which the small tables never do. The tables feed
 * parameterized tests, where a new row is a new test.
 */
#include "bench/compare/rank_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace zem::bench {
namespace {

using Values = std::vector<double>;

// The rank-sum test's p the slow way: every split of the pooled values into
// groups of a's and b's sizes, its U (pairs a > b, ties half) against the
// mean, counted.
double bruteForceP(const Values& a, const Values& b) {
  // a goes in first, so bits 0 to na - 1 of a mask stand for a's own values. With na = 3 the
  // observed split is (1u << 3) - 1, binary 111.
  Values pooled = a;
  pooled.insert(pooled.end(), b.begin(), b.end());
  const std::size_t n = pooled.size(), na = a.size();
  const auto uOf = [&](unsigned mask) {
    double u = 0;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        if ((mask >> i & 1) && !(mask >> j & 1)) u += pooled[i] > pooled[j] ? 1 : pooled[i] == pooled[j] ? 0.5 : 0;
    return u;
  };
  const double mean = static_cast<double>(na) * b.size() / 2;
  const double observed = std::fabs(uOf((1u << na) - 1) - mean);
  double all = 0, asFar = 0;
  // Walks all 2^n masks, so n must stay below the 32 bits of unsigned, and small for the running
  // time: ten values give 1024 masks, of which 252 have five bits set.
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    if (static_cast<std::size_t>(__builtin_popcount(mask)) != na) continue;
    ++all;
    // U and its mean are multiples of 0.5, so the 1e-9 slack cannot let in a split that is nearer
    // than the observed one.
    if (std::fabs(uOf(mask) - mean) >= observed - 1e-9) ++asFar;
  }
  return asFar / all;
}

struct PCase {
  const char* name;
  Values a, b;
  double p;  // < 0: the brute-force count's
};

class RankSumP : public ::testing::TestWithParam<PCase> {};

TEST_P(RankSumP, MatchesTheCountOfSplits) {
  const auto& c = GetParam();
  // A negative p in the row asks for the enumeration; a row with an empty side must state its p.
  const double expected = c.p >= 0 ? c.p : bruteForceP(c.a, c.b);
  EXPECT_NEAR(rankSumP(c.a, c.b), expected, 1e-9);
  // Which side is which does not matter.
  EXPECT_NEAR(rankSumP(c.b, c.a), expected, 1e-9);
}

// The name of a row becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RankSumP,
    ::testing::Values(
        PCase{"equal_samples", {3, 3, 3, 3, 3}, {3, 3, 3, 3, 3}, 1},
        PCase{"same_values_each_side", {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, 1},
        // Fully apart: 2 of the C(10,5) = 252 splits are as far.
        PCase{"clear_shift_5_each", {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, 2.0 / 252},
        PCase{"clear_shift_4_each", {10, 11, 12, 13}, {20, 21, 22, 23}, 2.0 / 70},
        // Too few runs: even fully apart, 2 of C(6,3) = 20 splits.
        PCase{"too_few_3_each", {1, 2, 3}, {7, 8, 9}, 2.0 / 20},
        PCase{"too_few_2_each", {1, 2}, {7, 8}, 2.0 / 6},
        PCase{"one_side_empty", {}, {1, 2, 3}, 1},
        PCase{"overlapping_noise", {10.1, 10.5, 9.8, 10.3, 10.0}, {10.2, 9.9, 10.4, 10.6, 10.05}, -1},
        PCase{"ties_across_sides", {1, 1, 2, 2, 3}, {2, 3, 3, 4, 4}, -1},
        PCase{"unequal_sizes", {5.1, 5.3, 5.2}, {6.0, 5.25, 6.2, 6.1, 5.9, 6.3}, -1},
        PCase{"shift_with_one_outlier", {1, 2, 3, 4, 50}, {6, 7, 8, 9, 10}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RankSumPLarge, NormalApproximationSeesAShiftAndNotNoise) {
  Values low, high, interleavedA, interleavedB;
  for (int i = 0; i < 40; ++i) {
    low.push_back(100 + i);
    high.push_back(130 + i);  // overlapping by 10 of 40
    (i % 2 ? interleavedA : interleavedB).push_back(100 + i);
    (i % 2 ? interleavedB : interleavedA).push_back(100.5 + i);
  }
  // Only the ten shared values 130 to 139 count for low: 45 pairs won and 10 ties make U = 50
  // against a mean of 800, over seven standard deviations away.
  EXPECT_LT(rankSumP(low, high), 1e-6);
  // In each four successive values one side holds places 1 and 4, the other 2 and 3. The rank sums
  // are equal, and p comes out as 1.
  EXPECT_GT(rankSumP(interleavedA, interleavedB), 0.5);
}

struct CompareCase {
  const char* name;
  Values base, tree;
  Better better;
  Tolerance tolerance;
  Change change;
};

class CompareTurns : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareTurns, JudgesTheChange) {
  const auto& c = GetParam();
  const Comparison result = compare(c.base, c.tree, c.better, c.tolerance);
  EXPECT_EQ(static_cast<int>(result.change), static_cast<int>(c.change)) << "p " << result.p;
  // The medians are filled in before any early return, so they hold for rows that end as Same too.
  EXPECT_DOUBLE_EQ(result.baseMedian, median(c.base));
  EXPECT_DOUBLE_EQ(result.treeMedian, median(c.tree));
}

const Values kBase{10.0, 10.2, 9.9, 10.1, 10.05};

// With kBase, whose median is 10.05, 5% allows a move of 0.5025: a tree median of 10.25 stays
// within it, 12.05 does not. Three turns a side end as Same however far apart, since p cannot fall
// below 2/20 = 0.1; four can reach 2/70, about 0.029.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareTurns,
    ::testing::Values(
        CompareCase{"equal_samples", kBase, kBase, Better::Lower, {5, true}, Change::Same},
        CompareCase{"slower_by_20_percent", kBase, {12.0, 12.2, 11.9, 12.1, 12.05}, Better::Lower, {5, true},
                    Change::Regressed},
        CompareCase{"slower_by_2_percent_within_5", kBase, {10.2, 10.4, 10.1, 10.3, 10.25}, Better::Lower,
                    {5, true}, Change::WorseWithinTolerance},
        CompareCase{"faster", kBase, {8.0, 8.2, 7.9, 8.1, 8.05}, Better::Lower, {5, true}, Change::Improved},
        // Medians 10.05 and 11.0, but the turns overlap.
        CompareCase{"overlapping_noisy", {9.0, 10.05, 12.5, 8.7, 11.2}, {11.0, 9.5, 12.9, 8.9, 10.0},
                    Better::Lower, {5, true}, Change::Same},
        CompareCase{"too_few_runs", {10.0, 10.1, 10.2}, {15.0, 15.1, 15.2}, Better::Lower, {5, true}, Change::Same},
        CompareCase{"higher_is_better_and_fell", {0.9, 0.91, 0.92, 0.93}, {0.5, 0.51, 0.52, 0.53}, Better::Higher,
                    {5, true}, Change::Regressed},
        CompareCase{"higher_is_better_and_rose", {0.5, 0.51, 0.52, 0.53}, {0.9, 0.91, 0.92, 0.93}, Better::Higher,
                    {5, true}, Change::Improved},
        CompareCase{"absolute_tolerance_kept", {2.0, 2.05, 2.1, 2.02}, {2.2, 2.25, 2.3, 2.22}, Better::Lower,
                    {0.3, false}, Change::WorseWithinTolerance},
        CompareCase{"absolute_tolerance_passed", {2.0, 2.05, 2.1, 2.02}, {2.5, 2.55, 2.6, 2.52}, Better::Lower,
                    {0.3, false}, Change::Regressed},
        // 20% worse, but allowed 2.5 (a share of the target, say).
        CompareCase{"within_the_least_allowed", kBase, {12.0, 12.2, 11.9, 12.1, 12.05}, Better::Lower,
                    {5, true, 2.5}, Change::WorseWithinTolerance},
        CompareCase{"beyond_the_least_allowed", kBase, {12.0, 12.2, 11.9, 12.1, 12.05}, Better::Lower,
                    {5, true, 1.5}, Change::Regressed},
        // A base of zero: any amount beyond a share of nothing is too much.
        CompareCase{"from_zero", {0, 0, 0, 0}, {1, 1, 1, 1}, Better::Lower, {5, true}, Change::Regressed},
        CompareCase{"not_judged_even_when_it_moved", kBase, {20, 21, 22, 23, 24}, Better::None, {5, true},
                    Change::Same}),
    [](const auto& info) { return std::string(info.param.name); });

// Better::None leaves change at Same in both calls, so only significant can tell them apart.
TEST(CompareTurnsSignificance, SaysWhetherAFigureMoved) {
  EXPECT_TRUE(compare(kBase, {20, 21, 22, 23, 24}, Better::None, {}).significant);
  EXPECT_FALSE(compare(kBase, kBase, Better::None, {}).significant);
}

struct ToleranceCase {
  const char* text;
  bool valid;
  double amount;
  bool relative;
};

class ToleranceText : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(ToleranceText, Parses) {
  const auto& c = GetParam();
  const auto t = parseTolerance(c.text);
  ASSERT_EQ(t.has_value(), c.valid) << c.text;
  // An empty result is the expected one here, as the assertion above has already matched it with
  // valid; amount and relative of such a row are never read.
  if (!t) return;
  EXPECT_DOUBLE_EQ(t->amount, c.amount);
  EXPECT_EQ(t->relative, c.relative);
}

// One trailing percent sign is taken off before the number is read, so "%" leaves nothing and
// "5%%" leaves "5%", where the number ends too early.
INSTANTIATE_TEST_SUITE_P(Cases, ToleranceText,
                         ::testing::Values(ToleranceCase{"", true, 5, true}, ToleranceCase{"5%", true, 5, true},
                                           ToleranceCase{"12.5%", true, 12.5, true},
                                           ToleranceCase{"0.3", true, 0.3, false},
                                           ToleranceCase{"0", true, 0, false}, ToleranceCase{"%", false, 0, false},
                                           ToleranceCase{"abc", false, 0, false},
                                           ToleranceCase{"-1", false, 0, false},
                                           ToleranceCase{"5%%", false, 0, false},
                                           ToleranceCase{"5 ms", false, 0, false}));

TEST(Median, OddEvenAndEmpty) {
  EXPECT_DOUBLE_EQ(median({3, 1, 2}), 2);
  EXPECT_DOUBLE_EQ(median({4, 1, 3, 2}), 2.5);
  EXPECT_TRUE(std::isnan(median({})));
}

}  // namespace
}  // namespace zem::bench
