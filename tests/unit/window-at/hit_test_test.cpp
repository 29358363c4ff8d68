// The hit test over made-up window lists and process tables, and the
// ancestry walk.
#include <limits>
#include <map>

#include "probe_fixture.h"
#include "window-at/hit_test.h"

namespace zem::windowat::test {
namespace {

using desktop::Dict;
using desktop::Value;
using desktop::WindowRecord;
using zem::testing::makeWindow;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A process table as a map; counts its lookups.
struct ProcessTable {
  std::map<std::int32_t, std::int32_t> parents;
  int lookups = 0;
  ParentOf parentOf() {
    return [this](std::int32_t pid) {
      ++lookups;
      const auto it = parents.find(pid);
      return it == parents.end() ? -1 : it->second;
    };
  }
};

// The hit test over a list with the given filter and process table.
std::optional<Hit> hitAt(const std::vector<WindowRecord>& windows, double x, double y,
                         const HitFilter& filter = {}, ProcessTable* table = nullptr) {
  ProcessTable none;
  return hitTest(windows, x, y, filter, (table ? table : &none)->parentOf());
}

HitFilter ownedBy(std::int64_t ownPid) {
  HitFilter filter;
  filter.ownPid = ownPid;
  return filter;
}

std::int64_t idAt(const std::vector<WindowRecord>& windows, double x, double y, const HitFilter& filter = {},
                  ProcessTable* table = nullptr) {
  const auto hit = hitAt(windows, x, y, filter, table);
  return hit ? hit->id : -999;  // -999: no hit
}

WindowRecord with(WindowRecord record, const char* key, Value value) {
  record[key] = std::move(value);
  return record;
}

WindowRecord without(WindowRecord record, const char* key) {
  record.erase(key);
  return record;
}

// Window 1 at the front with `key` set to value, or left out, and window 2
// behind it; both cover (0, 0) to (100, 100).
std::vector<WindowRecord> frontWithField(const char* key, const std::optional<Value>& value) {
  WindowRecord front = without(makeWindow(1, 100, 0, 0, 100, 100), key);
  if (value) front[key] = *value;
  return {front, makeWindow(2, 200, 0, 0, 100, 100)};
}

TEST(HitTest, EmptyListGivesNothing) { EXPECT_FALSE(hitAt({}, 0, 0)); }

TEST(HitTest, FrontmostContainingWindowWinsAndCarriesItsFields) {
  const std::vector<WindowRecord> windows = {
      makeWindow(1, 100, 500, 500, 10, 10),  // elsewhere
      with(with(makeWindow(2, 200, 0, 0, 100, 100), desktop::kWindowOwnerName, "Editor"),
           desktop::kWindowName, "notes.txt"),
      makeWindow(3, 300, 0, 0, 100, 100),  // behind 2
  };
  const auto hit = hitAt(windows, 50, 50);
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, (Hit{2, 200, 0, "Editor", "notes.txt", 0, 0, 100, 100, false}));
}

TEST(HitTest, SkippedWindowIsPassedOverEvenWhenOwn) {
  ProcessTable table;
  const HitFilter filter{200, {2, 77}};
  const std::vector<WindowRecord> windows = {makeWindow(2, 200, 0, 0, 100, 100),
                                             makeWindow(3, 300, 0, 0, 100, 100)};
  const auto hit = hitAt(windows, 50, 50, filter, &table);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->id, 3);
  EXPECT_FALSE(hit->own);
}

// Alpha must be strictly above 0.01; a missing or mistyped alpha counts as
// visible; integers count as numbers.
TEST(HitTest, AlphaRule) {
  struct Case {
    const char* name;
    std::optional<Value> alpha;  // nothing: no alpha key
    bool visible;
  };
  const Case cases[] = {
      {"missing", std::nullopt, true},
      {"opaque", 1.0, true},
      {"just above", 0.0100001, true},
      {"0.02", 0.02, true},
      {"exactly 0.01", 0.01, false},
      {"below", 0.005, false},
      {"zero", 0.0, false},
      {"negative", -1.0, false},
      {"not a number", kNaN, false},
      {"integer 1", 1, true},
      {"integer 0", 0, false},
      {"text", "1.0", true},
      {"bool false", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(idAt(frontWithField(desktop::kWindowAlpha, c.alpha), 50, 50), c.visible ? 1 : 2) << c.name;
  }
}

// Edges are inclusive on all four sides.
TEST(HitTest, BoundsEdges) {
  const std::vector<WindowRecord> windows = {makeWindow(1, 100, -1440, 200, 800, 600)};
  struct Case {
    double x, y;
    bool inside;
  };
  const Case cases[] = {
      {-1440, 200, true},     // origin
      {-640, 800, true},      // right and bottom edge
      {-640, 200, true},      // right top corner
      {-1440, 800, true},     // left bottom corner
      {-1000, 500, true},     // middle
      {-1441, 500, false},    // one left
      {-639, 500, false},     // one right
      {-1000, 199, false},    // one above
      {-1000, 801, false},    // one below
      {-639.999, 500, false}, // just beyond the right edge
      {kNaN, 500, false},
      {-1000, kNaN, false},
      {kInf, 500, false},
      {-kInf, 500, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hitAt(windows, c.x, c.y).has_value(), c.inside) << c.x << "," << c.y;
  }
}

TEST(HitTest, ZeroSizeWindowContainsOnlyItsOrigin) {
  const std::vector<WindowRecord> sized = {makeWindow(1, 100, 30, 40, 0, 0)};
  const std::vector<WindowRecord> unsized = {
      Dict{{desktop::kWindowNumber, 1}, {desktop::kWindowBounds, Dict{{"X", 30.0}, {"Y", 40.0}}}}};
  for (const auto* windows : {&sized, &unsized}) {
    EXPECT_TRUE(hitAt(*windows, 30, 40));
    EXPECT_FALSE(hitAt(*windows, 30.5, 40));
    EXPECT_FALSE(hitAt(*windows, 30, 40.5));
    EXPECT_FALSE(hitAt(*windows, 29.5, 40));
  }
  // Without any entry the rectangle is the point (0, 0).
  const std::vector<WindowRecord> empty = {Dict{{desktop::kWindowNumber, 1}, {desktop::kWindowBounds, Dict{}}}};
  EXPECT_TRUE(hitAt(empty, 0, 0));
  EXPECT_FALSE(hitAt(empty, 1, 0));
}

// Missing or mistyped bounds pass the window over, even at the front; the
// window behind is the hit.
TEST(HitTest, UnusableBoundsPassTheWindowOver) {
  struct Case {
    const char* name;
    std::optional<Value> bounds;
    bool usable;
  };
  const Case cases[] = {
      {"missing", std::nullopt, false},
      {"text", "{0,0,100,100}", false},
      {"number", 100.0, false},
      {"text entries", Dict{{"X", "0"}, {"Y", "0"}, {"Width", "100"}, {"Height", "100"}}, false},
      {"one text entry", Dict{{"X", 0.0}, {"Y", 0.0}, {"Width", 100.0}, {"Height", "100"}}, false},
      {"bool entry", Dict{{"X", 0.0}, {"Y", 0.0}, {"Width", true}, {"Height", 100.0}}, false},
      {"dictionary entry", Dict{{"X", 0.0}, {"Y", 0.0}, {"Width", Dict{}}, {"Height", 100.0}}, false},
      // A dictionary from text to number: any entry of another type spoils it.
      {"extra text entry", Dict{{"X", 0.0}, {"Y", 0.0}, {"Width", 100.0}, {"Height", 100.0}, {"Kind", "a"}},
       false},
      {"integer entries", Dict{{"X", 0}, {"Y", 0}, {"Width", 100}, {"Height", 100}}, true},
      {"extra number entry", Dict{{"X", 0.0}, {"Y", 0.0}, {"Width", 100.0}, {"Height", 100.0}, {"Z", 1.0}},
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(idAt(frontWithField(desktop::kWindowBounds, c.bounds), 50, 50), c.usable ? 1 : 2) << c.name;
  }
}

// Windows of other processes count at layers 0 to 19 only, and those outside
// do not hide the windows behind them.
TEST(HitTest, LayerRuleForWindowsThatAreNotOwn) {
  struct Case {
    const char* name;
    std::optional<Value> layer;
    bool hit;
    std::int64_t reportedLayer;
  };
  const Case cases[] = {
      {"missing", std::nullopt, true, 0}, {"0", 0, true, 0},        {"3", 3, true, 3},
      {"19", 19, true, 19},               {"20", 20, false, 0},     {"25", 25, false, 0},
      {"101", 101, false, 0},             {"-1", -1, false, 0},     {"-20", -20, false, 0},
      {"double 25", 25.0, true, 0},       {"text 25", "25", true, 0}, {"huge", INT64_MAX, false, 0},
  };
  for (const auto& c : cases) {
    const auto hit = hitAt(frontWithField(desktop::kWindowLayer, c.layer), 50, 50, ownedBy(999));
    ASSERT_TRUE(hit) << c.name;
    EXPECT_EQ(hit->id, c.hit ? 1 : 2) << c.name;
    if (c.hit) {
      EXPECT_EQ(hit->layer, c.reportedLayer) << c.name;
    }
    EXPECT_FALSE(hit->own) << c.name;
  }
}

TEST(HitTest, OwnWindowIsAHitAtAnyLayer) {
  ProcessTable table;
  table.parents = {{5012, 1}, {6000, 5012}, {6001, 6000}};
  for (std::int64_t layer : {std::int64_t{25}, std::int64_t{-20}, std::int64_t{101}, std::int64_t{0}, INT64_MIN}) {
    const std::vector<WindowRecord> windows = {makeWindow(1, 6001, 0, 0, 100, 100, layer),
                                               makeWindow(2, 200, 0, 0, 100, 100)};
    const auto hit = hitAt(windows, 50, 50, ownedBy(5012), &table);
    ASSERT_TRUE(hit) << layer;
    EXPECT_EQ(hit->id, 1) << layer;
    EXPECT_EQ(hit->layer, layer);
    EXPECT_TRUE(hit->own);
  }
  // The same window owned by a process outside the tree is passed over.
  const std::vector<WindowRecord> windows = {makeWindow(1, 7000, 0, 0, 100, 100, 25),
                                             makeWindow(2, 200, 0, 0, 100, 100)};
  const auto hit = hitAt(windows, 50, 50, ownedBy(5012), &table);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->id, 2);
  EXPECT_FALSE(hit->own);
}

TEST(HitTest, OwnProcessItselfCounts) {
  const std::vector<WindowRecord> windows = {makeWindow(1, 5012, 0, 0, 100, 100)};
  const auto hit = hitAt(windows, 50, 50, ownedBy(5012));
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->own);
}

TEST(HitTest, MissingOrMistypedFieldsGetDefaults) {
  const std::vector<WindowRecord> windows = {Dict{
      {desktop::kWindowBounds, Dict{{"X", 0.0}, {"Y", 0.0}, {"Width", 10.0}, {"Height", 10.0}}},
      {desktop::kWindowOwnerName, 42},
      {desktop::kWindowName, Dict{}},
      {desktop::kWindowNumber, "17"},
      {desktop::kWindowOwnerPID, 812.0},
  }};
  ProcessTable table;
  const auto hit = hitAt(windows, 5, 5, ownedBy(1), &table);
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, (Hit{0, -1, 0, "", "", 0, 0, 10, 10, false}));
  // A window without an owner pid is never own, so the table is not asked.
  EXPECT_EQ(table.lookups, 0);
}

TEST(HitTest, NoOwnPidMeansNothingIsOwnAndNoLookups) {
  ProcessTable table;
  table.parents = {{100, 1}};
  const std::vector<WindowRecord> windows = {makeWindow(1, 100, 0, 0, 10, 10, 25),
                                             makeWindow(2, 100, 0, 0, 10, 10)};
  const auto hit = hitAt(windows, 5, 5, HitFilter{}, &table);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->id, 2);
  EXPECT_FALSE(hit->own);
  EXPECT_EQ(table.lookups, 0);
}

// The hit test over the services: one window list, and the process table is
// asked only about windows that passed skip, alpha and bounds.
TEST(HitTest, ThroughServicesAsksOnlyWhatItNeeds) {
  zem::testing::FakeDesktop fake;
  fake.parents = {{301, 300}, {300, 1}};
  fake.windows = {makeWindow(9, 900, 0, 0, 100, 100),            // skipped
                  with(makeWindow(8, 800, 0, 0, 100, 100), desktop::kWindowAlpha, 0.0),
                  makeWindow(7, 700, 500, 500, 10, 10),           // elsewhere
                  makeWindow(6, 301, 0, 0, 100, 100, 25),         // not own, layer 25
                  makeWindow(5, 500, 0, 0, 100, 100)};
  const auto hit = hitTest(fake, 50, 50, HitFilter{42, {9}});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->id, 5);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"windowList()", "parentPid(301)", "parentPid(300)",
                                                  "parentPid(500)"}));
}

// With fields that are fetched on demand, only the windows that contain the
// point are read beyond their bounds, each only as far as its rules need,
// the texts only for the hit, and nothing behind the hit.
TEST(HitTest, FieldsBeyondTheBoundsAreReadOnlyForWindowsAtThePoint) {
  const LazyRecords lazy({
      makeWindow(1, 100, 500, 500, 10, 10),                                // 0: elsewhere
      makeWindow(2, 100, 0, 0, 100, 100),                                  // 1: skipped
      with(makeWindow(3, 100, 0, 0, 100, 100), desktop::kWindowAlpha, 0.0),  // 2: transparent
      makeWindow(4, 100, 0, 0, 100, 100, 25),                              // 3: not own, layer 25
      makeWindow(5, 100, 0, 0, 100, 100),                                  // 4: the hit
      makeWindow(6, 100, 0, 0, 100, 100),                                  // 5: behind it
  });
  const HitFilter filter{-1, {2}};
  const auto hit = hitAt(lazy.records(), 50, 50, filter);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->id, 5);
  EXPECT_EQ(lazy.recordsRead(), (std::vector<std::size_t>{1, 2, 3, 4}));
  using Keys = std::vector<std::string>;
  EXPECT_EQ(lazy.keysRead(1), (Keys{desktop::kWindowNumber}));
  EXPECT_EQ(lazy.keysRead(2), (Keys{desktop::kWindowNumber, desktop::kWindowAlpha}));
  EXPECT_EQ(lazy.keysRead(3), (Keys{desktop::kWindowNumber, desktop::kWindowAlpha, desktop::kWindowLayer,
                                    desktop::kWindowOwnerPID}));
  EXPECT_EQ(lazy.keysRead(4), (Keys{desktop::kWindowNumber, desktop::kWindowAlpha, desktop::kWindowLayer,
                                    desktop::kWindowOwnerPID, desktop::kWindowOwnerName, desktop::kWindowName}));
}

// Reading the fields in another order changes no outcome: the same lists
// give the same hits with plain and with lazy fields.
TEST(HitTest, LazyFieldsGiveTheSameHitsAsPlainOnes) {
  ProcessTable table;
  table.parents = {{6001, 6000}, {6000, 5012}, {5012, 1}};
  struct Case {
    const char* name;
    std::vector<WindowRecord> windows;
    double x, y;
    HitFilter filter;
  };
  WindowRecord bare{{desktop::kWindowBounds, Dict{{"X", 0.0}, {"Y", 0.0}, {"Width", 10.0}, {"Height", 10.0}}}};
  WindowRecord mistyped = with(with(with(bare, desktop::kWindowNumber, "17"), desktop::kWindowOwnerPID, 812.0),
                               desktop::kWindowAlpha, "0");
  const Case cases[] = {
      {"frontmost of several", {makeWindow(1, 100, 500, 500, 10, 10), makeWindow(2, 200, 0, 0, 100, 100),
                                makeWindow(3, 300, 0, 0, 100, 100)}, 50, 50, {}},
      {"skipped even when own", {makeWindow(2, 6001, 0, 0, 100, 100), makeWindow(3, 300, 0, 0, 100, 100)},
       50, 50, {5012, {2}}},
      {"skipped and transparent", {makeWindow(2, 6001, 0, 0, 100, 100),
                                   with(makeWindow(3, 300, 0, 0, 100, 100), desktop::kWindowAlpha, 0.01),
                                   makeWindow(4, 400, 0, 0, 100, 100)}, 50, 50, {5012, {2}}},
      {"own at layer 25", {makeWindow(1, 6001, 0, 0, 100, 100, 25), makeWindow(2, 200, 0, 0, 100, 100)}, 50, 50,
       {5012, {}}},
      {"other at layer 25", {makeWindow(1, 7000, 0, 0, 100, 100, 25), makeWindow(2, 200, 0, 0, 100, 100)}, 50,
       50, {5012, {}}},
      {"no bounds in front", {without(makeWindow(1, 100, 0, 0, 100, 100), desktop::kWindowBounds),
                              makeWindow(2, 200, 0, 0, 100, 100)}, 50, 50, {}},
      {"on the far edges", {makeWindow(1, 100, -1440, 200, 800, 600)}, -640, 800, {}},
      {"outside", {makeWindow(1, 100, 0, 0, 10, 10)}, 11, 5, {}},
      {"not-a-number point", {makeWindow(1, 100, 0, 0, 10, 10)}, kNaN, 5, {}},
      {"bare record", {bare}, 5, 5, {1, {}}},
      {"mistyped fields", {mistyped}, 5, 5, {1, {0}}},
      {"mistyped fields, not skipped", {mistyped}, 5, 5, {1, {17}}},
      {"empty", {}, 0, 0, {}},
  };
  for (const auto& c : cases) {
    const LazyRecords lazy(c.windows);
    EXPECT_EQ(hitAt(lazy.records(), c.x, c.y, c.filter, &table), hitAt(c.windows, c.x, c.y, c.filter, &table))
        << c.name;
  }
}

// --- descends ---------------------------------------------------------------

TEST(Descends, NonPositiveIdsAreNeverRelated) {
  ProcessTable table;
  table.parents = {{5, 1}};
  for (auto [pid, ancestor] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {5, 0}, {5, -1}, {0, 0}, {-1, -1}, {-5, 1}, {0, 1}}) {
    EXPECT_FALSE(descends(pid, ancestor, table.parentOf())) << pid << " from " << ancestor;
  }
  EXPECT_EQ(table.lookups, 0);
}

// A chain 1000 -> 1001 -> ... (each process's parent is the next number).
ProcessTable chain(std::int32_t first, int length) {
  ProcessTable table;
  for (int k = 0; k < length; ++k) table.parents[first + k] = first + k + 1;
  return table;
}

// One question to the ancestry walk, its answer and how many process-table
// lookups it may take.
struct Walk {
  std::int64_t pid;
  std::int64_t ancestor;
  bool related;
  int lookups;
};

void expectWalks(ProcessTable& table, const std::vector<Walk>& walks) {
  for (const Walk& w : walks) {
    table.lookups = 0;
    EXPECT_EQ(descends(w.pid, w.ancestor, table.parentOf()), w.related) << w.pid << " from " << w.ancestor;
    EXPECT_EQ(table.lookups, w.lookups) << w.pid << " from " << w.ancestor;
  }
}

TEST(Descends, ThirtyOneGenerationsAreWalkedButNotThirtyTwo) {
  ProcessTable table = chain(1000, 40);
  expectWalks(table, {{1000, 1000, true, 0},
                      {1000, 1001, true, 1},
                      {1000, 1031, true, 31},
                      {1000, 1032, false, 31},
                      {1005, 1036, true, 31}});
}

TEST(Descends, CycleEndsByTheLimit) {
  ProcessTable table;
  table.parents = {{10, 11}, {11, 12}, {12, 10}};
  expectWalks(table, {{10, 99, false, 31}, {10, 12, true, 2}, {12, 11, true, 2}});
}

TEST(Descends, WalkStopsAtProcessOneAndFailedLookups) {
  ProcessTable table;
  table.parents = {{50, 40}, {40, 1}, {1, 0}, {60, 70}};  // 70 is unknown: -1
  expectWalks(table, {
                         {50, 1, true, 2},    // process 1 is compared before the walk stops
                         {50, 99, false, 2},  // 50 -> 40 -> 1, stop
                         {60, 99, false, 2},  // 60 -> 70 -> -1, stop
                         {1, 1, true, 0},
                     });
}

TEST(Descends, OwnPidOneMakesEveryRootedProcessOwn) {
  ProcessTable table;
  table.parents = {{300, 200}, {200, 1}};
  const std::vector<WindowRecord> windows = {makeWindow(1, 300, 0, 0, 10, 10, 25)};
  const auto hit = hitAt(windows, 5, 5, ownedBy(1), &table);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->own);
}

// A pid that does not fit 32 bits names no process; cutting it down to its
// low 32 bits would wrongly match process 5.
TEST(Descends, PidBeyondThirtyTwoBitsIsNoProcess) {
  ProcessTable table;
  const std::int64_t wide = (std::int64_t{1} << 32) + 5;
  EXPECT_FALSE(descends(wide, 5, table.parentOf()));
  EXPECT_EQ(table.lookups, 0);
  const std::vector<WindowRecord> windows = {makeWindow(1, wide, 0, 0, 10, 10, 25),
                                             makeWindow(2, 200, 0, 0, 10, 10)};
  EXPECT_EQ(idAt(windows, 5, 5, ownedBy(5), &table), 2);
}

}  // namespace
}  // namespace zem::windowat::test
