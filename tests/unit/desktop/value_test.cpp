// Plain and lazy values: what each accessor sees, when a lazy value's
// resolver runs, and how lazy values nest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/value.h"

namespace zem::desktop {
namespace {

// Which accessor gives something, and what.
struct Seen {
  const std::int64_t* i;
  const double* d;
  const std::string* t;
  const Dict* dict;
};
Seen see(const Value& value) { return {value.asInt(), value.asDouble(), value.asText(), value.asDict()}; }

// A value of each kind, and what it holds.
struct KindCase {
  const char* name;
  Value value;
  std::optional<std::int64_t> i;
  std::optional<double> d;
  std::optional<std::string> t;
  bool dict;
};

std::vector<KindCase> kinds() {
  return {
      {"missing", Value(), {}, {}, {}, false},
      {"boolean", Value(true), {}, {}, {}, false},
      {"integer", Value(42), 42, {}, {}, false},
      {"double", Value(2.5), {}, 2.5, {}, false},
      {"text", Value("abc"), {}, {}, "abc", false},
      {"dictionary", Value(Dict{{"X", 1.0}}), {}, {}, {}, true},
  };
}

void expectHolds(const Value& value, const KindCase& c) {
  const Seen seen = see(value);
  ASSERT_EQ(seen.i != nullptr, c.i.has_value()) << c.name;
  if (c.i) {
    EXPECT_EQ(*seen.i, *c.i) << c.name;
  }
  ASSERT_EQ(seen.d != nullptr, c.d.has_value()) << c.name;
  if (c.d) {
    EXPECT_EQ(*seen.d, *c.d) << c.name;
  }
  ASSERT_EQ(seen.t != nullptr, c.t.has_value()) << c.name;
  if (c.t) {
    EXPECT_EQ(*seen.t, *c.t) << c.name;
  }
  ASSERT_EQ(seen.dict != nullptr, c.dict) << c.name;
  if (c.dict) {
    EXPECT_EQ(seen.dict->size(), 1u) << c.name;
  }
}

TEST(Value, PlainValuesShowOnlyThroughTheirOwnAccessor) {
  for (const auto& c : kinds()) {
    EXPECT_FALSE(c.value.isLazy()) << c.name;
    expectHolds(c.value, c);
  }
}

TEST(Value, LazyValuesShowWhatTheirResolverGives) {
  for (const auto& c : kinds()) {
    const Value lazy = Value::lazy([&c] { return c.value; });
    EXPECT_TRUE(lazy.isLazy()) << c.name;
    expectHolds(lazy, c);
    // The resolved value is plain.
    EXPECT_FALSE(lazy.resolved().isLazy()) << c.name;
  }
}

TEST(Value, TheResolverRunsOnTheFirstReadOnlyAndOnce) {
  int runs = 0;
  const Value lazy = Value::lazy([&runs] {
    ++runs;
    return Value(7);
  });
  const Value copy = lazy;  // copying reads nothing
  Dict record{{"k", lazy}};
  EXPECT_EQ(runs, 0);
  ASSERT_TRUE(copy.asInt());
  EXPECT_EQ(*copy.asInt(), 7);
  EXPECT_EQ(runs, 1);
  // Every accessor of every copy sees the one result.
  EXPECT_EQ(lazy.asDouble(), nullptr);
  EXPECT_EQ(lazy.asText(), nullptr);
  EXPECT_EQ(*lazy.asInt(), 7);
  EXPECT_EQ(*record.at("k").asInt(), 7);
  EXPECT_EQ(runs, 1);
}

TEST(Value, AResolverThatGivesNothingResolvesOnceToMissing) {
  int runs = 0;
  const Value lazy = Value::lazy([&runs] {
    ++runs;
    return Value();
  });
  for (int k = 0; k < 3; ++k) {
    const Seen seen = see(lazy);
    EXPECT_FALSE(seen.i || seen.d || seen.t || seen.dict);
  }
  EXPECT_EQ(runs, 1);
}

TEST(Value, NestedLazyValuesResolveEachOnItsOwnRead) {
  int outerRuns = 0, xRuns = 0, yRuns = 0;
  const Value bounds = Value::lazy([&] {
    ++outerRuns;
    return Value(Dict{{"X", Value::lazy([&] {
                         ++xRuns;
                         return Value(10.0);
                       })},
                      {"Y", Value::lazy([&] {
                         ++yRuns;
                         return Value(20.0);
                       })}});
  });
  const Dict* dict = bounds.asDict();
  ASSERT_TRUE(dict);
  EXPECT_EQ(outerRuns, 1);
  EXPECT_EQ(xRuns + yRuns, 0);  // the entries wait for their own reads
  ASSERT_TRUE(dict->at("X").asDouble());
  EXPECT_EQ(*dict->at("X").asDouble(), 10.0);
  EXPECT_EQ(xRuns, 1);
  EXPECT_EQ(yRuns, 0);
  EXPECT_EQ(*bounds.asDict()->at("Y").asDouble(), 20.0);
  EXPECT_EQ(*bounds.asDict()->at("X").asDouble(), 10.0);
  EXPECT_EQ(outerRuns, 1);
  EXPECT_EQ(xRuns, 1);
  EXPECT_EQ(yRuns, 1);
}

TEST(Value, ALazyResultOfAResolverIsResolvedInTurn) {
  int innerRuns = 0;
  const Value lazy = Value::lazy([&] {
    return Value::lazy([&] {
      ++innerRuns;
      return Value("deep");
    });
  });
  EXPECT_EQ(innerRuns, 0);
  ASSERT_TRUE(lazy.asText());
  EXPECT_EQ(*lazy.asText(), "deep");
  EXPECT_FALSE(lazy.resolved().isLazy());
  EXPECT_EQ(*lazy.asText(), "deep");
  EXPECT_EQ(innerRuns, 1);
}

TEST(Value, AResolverThatReadsItsOwnValueSeesItMissing) {
  auto self = std::make_shared<Value>();
  bool sawSomething = true;
  int runs = 0;
  *self = Value::lazy([self, &sawSomething, &runs] {
    ++runs;
    sawSomething = self->asInt() != nullptr;  // a read from inside: no recursion
    return Value(5);
  });
  ASSERT_TRUE(self->asInt());
  EXPECT_EQ(*self->asInt(), 5);
  EXPECT_FALSE(sawSomething);
  EXPECT_EQ(runs, 1);
  // The resolver (which holds the value itself) has been let go.
  EXPECT_EQ(self.use_count(), 1);
}

}  // namespace
}  // namespace zem::desktop
