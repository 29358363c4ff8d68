// The process table read from /proc.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "desktop/linux/proc_table.h"

namespace zem::desktop::procfs {
namespace {

TEST(ParseProcStat, ReadsStateAndParentAfterTheLastParenthesis) {
  struct Case {
    std::string line;
    std::optional<char> state;
    std::int32_t parent;
  };
  const Case cases[] = {
      {"1234 (bash) S 1000 1234 1234 34816", 'S', 1000},
      {"77 (my prog) R 1 77 77", 'R', 1},
      {"78 (a) b) (c) Z 4242 78\n", 'Z', 4242},
      {"79 ((x)) S 0 0", 'S', 0},
      {"80 (x) S", std::nullopt, -1},
      {"81 (x) S abc 1", std::nullopt, -1},
      {"82 no parenthesis S 1", std::nullopt, -1},
      {"", std::nullopt, -1},
  };
  for (const auto& c : cases) {
    auto stat = parseProcStat(c.line);
    if (!c.state) {
      EXPECT_FALSE(stat) << c.line;
      continue;
    }
    ASSERT_TRUE(stat) << c.line;
    EXPECT_EQ(stat->state, *c.state) << c.line;
    EXPECT_EQ(stat->parentPid, c.parent) << c.line;
  }
}

TEST(ProcTable, KnowsThisProcessItsParentAndItsName) {
  EXPECT_EQ(procParentPid(getpid()), getppid());
  EXPECT_TRUE(procIsLive(getpid()));
  auto name = procName(getpid());
  ASSERT_TRUE(name);
  EXPECT_EQ(name->find('\n'), std::string::npos);
  EXPECT_EQ(procParentPid(-5), -1);
  EXPECT_EQ(procParentPid(0), -1);
}

TEST(ProcTable, AZombieIsNotLiveAndAReapedProcessIsGone) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  // Until reaped, the child is a zombie: it still has a parent but is not live.
  bool zombie = false;
  for (int k = 0; k < 20000 && !zombie; ++k) {
    zombie = !procIsLive(child);
    if (!zombie) usleep(1000);
  }
  EXPECT_TRUE(zombie);
  EXPECT_EQ(procParentPid(child), getpid());
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(procIsLive(child));
  EXPECT_EQ(procParentPid(child), -1);
  EXPECT_FALSE(procName(child));
}

TEST(ProcEntry, FollowsItsProcessThroughZombieToGone) {
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Lives until the parent closes its end.
    char c;
    close(gate[1]);
    while (read(gate[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(gate[0]);
  const ProcEntry entry(child);
  ASSERT_TRUE(entry.opened());
  EXPECT_TRUE(entry.live());
  EXPECT_TRUE(entry.live());  // read again from the start
  close(gate[1]);
  bool zombie = false;
  for (int k = 0; k < 20000 && !zombie; ++k) {
    zombie = !entry.live();
    if (!zombie) usleep(1000);
  }
  EXPECT_TRUE(zombie);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(entry.live());

  EXPECT_FALSE(ProcEntry(0).opened());
  EXPECT_FALSE(ProcEntry(-3).live());
  EXPECT_TRUE(ProcEntry(getpid()).live());
}

}  // namespace
}  // namespace zem::desktop::procfs
