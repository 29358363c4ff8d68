// Whole lines through a pipe whose reader, the host, stops reading: a writer
// waiting for room gives up once an ending is announced, a line is never cut
// while the host reads, and a line cut half way drops the ones after it.
#include "common/line_writer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zem {
namespace {

using namespace std::chrono_literals;

// Far longer than any wait here takes, also on a loaded machine.
constexpr auto kGenerous = 10s;

class LineWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    writer_ = std::make_unique<LineWriter>(fds_[1]);
  }
  // A writer still waiting (the test failed) gets its room from a host that
  // reads again, so that the test ends.
  void TearDown() override {
    if (blocked_.valid() && blocked_.wait_for(0s) != std::future_status::ready && fds_[1] >= 0) {
      auto host = readToTheEnd();
      blocked_.wait();
      closeWriteEnd();
      host.wait();
    }
    for (const int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }

  // A line written on a thread of its own.
  void writeOnAThread(std::string line) {
    blocked_ = std::async(std::launch::async, [this, line = std::move(line)] { return writer_->writeLine(line); });
  }

  // Fills the pipe with whole "filler" lines until it takes no more.
  void fill() {
    const int flags = fcntl(fds_[1], F_GETFL);
    fcntl(fds_[1], F_SETFL, flags | O_NONBLOCK);
    while (write(fds_[1], "filler\n", 7) == 7) filled_ += 7;
    fcntl(fds_[1], F_SETFL, flags);
  }

  std::size_t unread() const {
    int n = 0;
    ioctl(fds_[0], FIONREAD, &n);
    return static_cast<std::size_t>(n);
  }

  // Reads what the pipe holds now.
  std::string drain(std::size_t most = SIZE_MAX) {
    std::string text;
    char buffer[4096];
    while (text.size() < most && unread() > 0) {
      const ssize_t n = read(fds_[0], buffer, std::min(sizeof buffer, most - text.size()));
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

  // The host's reader: reads everything until the write end closes.
  std::future<std::string> readToTheEnd() {
    return std::async(std::launch::async, [fd = fds_[0]] {
      std::string text;
      char buffer[4096];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
      return text;
    });
  }

  void closeWriteEnd() {
    close(fds_[1]);
    fds_[1] = -1;
  }

  int fds_[2] = {-1, -1};
  std::size_t filled_ = 0;
  // Outlives the test's body, for a writer still waiting when it fails.
  std::unique_ptr<LineWriter> writer_;
  std::future<bool> blocked_;
};

// The lines of a text; a last piece without its line feed comes last, marked.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  if (start < text.size()) lines.push_back("CUT:" + text.substr(start));
  return lines;
}

TEST_F(LineWriterTest, AWriterWaitingForAHostThatStoppedReadingGivesUpOnceAnEndingIsAnnounced) {
  LineWriter& writer = *writer_;
  fill();
  writeOnAThread(R"({"n":1})");
  // It waits for the host as long as no ending comes.
  EXPECT_EQ(blocked_.wait_for(200ms), std::future_status::timeout);
  writer.announceEnding();
  ASSERT_EQ(blocked_.wait_for(kGenerous), std::future_status::ready);
  EXPECT_FALSE(blocked_.get());
  // Nor does a line after it wait: the announcement's time is up.
  EXPECT_FALSE(writer.writeLine(R"({"n":2})"));
  // Not cut: the line was left out whole.
  const auto lines = linesOf(drain());
  EXPECT_EQ(lines.size(), filled_ / 7);
  for (const auto& line : lines) EXPECT_EQ(line, "filler");
}

TEST_F(LineWriterTest, WhileTheHostReadsEveryLineGoesOutWholeEndingOrNot) {
  std::vector<std::string> sent;
  LineWriter& writer = *writer_;
  fill();
  // Waits for the host, however long, while no ending is announced.
  writeOnAThread(R"({"n":0})");
  EXPECT_EQ(blocked_.wait_for(200ms), std::future_status::timeout);
  auto reader = readToTheEnd();
  ASSERT_EQ(blocked_.wait_for(kGenerous), std::future_status::ready);
  EXPECT_TRUE(blocked_.get());
  sent.push_back(R"({"n":0})");
  writer.announceEnding();
  // Long lines too: more than one piece each.
  for (int n = 1; n <= 30; ++n) {
    std::string line = R"({"n":)" + std::to_string(n) + R"(,"text":")" + std::string(n * 301, 'a') + "\"}";
    EXPECT_TRUE(writer.writeLine(line)) << n;
    sent.push_back(std::move(line));
  }
  closeWriteEnd();
  auto lines = linesOf(reader.get());
  ASSERT_EQ(lines.size(), filled_ / 7 + sent.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(filled_ / 7), lines.end()), sent);
}

TEST_F(LineWriterTest, ALineGivenUpHalfWayDropsEveryLineAfterIt) {
  LineWriter& writer = *writer_;
  fill();
  // Room for one piece of a line three pieces long.
  const std::string head = drain(2 * PIPE_BUF);
  const std::string longLine(3 * PIPE_BUF, 'x');
  writeOnAThread(longLine);
  const std::size_t before = filled_ - head.size();
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (unread() == before && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_GT(unread(), before) << "nothing of the line was written";
  writer.announceEnding();
  ASSERT_EQ(blocked_.wait_for(kGenerous), std::future_status::ready);
  EXPECT_FALSE(blocked_.get());
  // The host reads again: the next line would be glued to the cut one.
  auto reader = readToTheEnd();
  EXPECT_FALSE(writer.writeLine(R"({"n":2})"));
  closeWriteEnd();
  const auto lines = linesOf(head + reader.get());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("CUT:x", 0), 0u) << lines.back().substr(0, 20);
  EXPECT_LT(lines.back().size(), longLine.size() + 4);
}

// The ending's own wait: it returns while a writer still waits for the host,
// and nothing is written after it.
TEST_F(LineWriterTest, HoldingForTheExitIsNotHeldUpByAWaitingWriter) {
  LineWriter& writer = *writer_;
  fill();
  writeOnAThread(R"({"n":1})");
  EXPECT_EQ(blocked_.wait_for(100ms), std::future_status::timeout);
  auto holding = std::async(std::launch::async, [&] { writer.holdForExit(); });
  ASSERT_EQ(holding.wait_for(kGenerous), std::future_status::ready);
  ASSERT_EQ(blocked_.wait_for(kGenerous), std::future_status::ready);
  EXPECT_FALSE(blocked_.get());
  drain();
  EXPECT_FALSE(writer.writeLine(R"({"n":2})"));
  EXPECT_EQ(unread(), 0u);
}

}  // namespace
}  // namespace zem
