#include "speech/linux/linux_services.h"

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace zem::speech::linux_backend {
namespace {

LinuxSpeechServices withUserLocale(const char* lang) {
  LinuxSpeechConfig config;
  config.getEnv = [lang](const char* name) -> const char* { return std::string(name) == "LANG" ? lang : nullptr; };
  return LinuxSpeechServices(config);
}

TEST(LinuxSpeechServices, RecognizersExistForInstalledModelsOnly) {
  auto services = withUserLocale("de_DE.UTF-8");
  EXPECT_EQ(services.recognizerForLocale("zh-CN"), nullptr);
  EXPECT_EQ(services.defaultRecognizer(), nullptr) << "de-DE has no model";
  auto english = services.recognizerForLocale("en_US");
  if (english == nullptr) GTEST_SKIP() << "the en-US PocketSphinx model is not installed";
  EXPECT_EQ(english->localeIdentifier(), "en-US");
  EXPECT_TRUE(english->isAvailable());
  EXPECT_TRUE(english->supportsOnDeviceRecognition());
  auto c = withUserLocale("C");
  auto fallback = c.defaultRecognizer();
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->localeIdentifier(), "en-US");
}

TEST(LinuxSpeechServices, AModelRootWithoutModelsHasNoRecognizers) {
  LinuxSpeechConfig config;
  config.modelRoot = "/nonexistent/zem/models";
  LinuxSpeechServices services(config);
  EXPECT_EQ(services.recognizerForLocale("en-US"), nullptr);
  EXPECT_EQ(services.defaultRecognizer(), nullptr);
}

TEST(LinuxSpeechServices, SpeechRecognitionIsAlwaysAuthorized) {
  LinuxSpeechServices services;
  EXPECT_EQ(services.authorizationStatus(), AuthStatus::Authorized);
  int calls = 0;
  AuthStatus got = AuthStatus::NotDetermined;
  services.requestAuthorization([&](AuthStatus s) {
    ++calls;
    got = s;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, AuthStatus::Authorized);
}

TEST(LinuxSpeechServices, NowIsTheWallClockInMilliseconds) {
  LinuxSpeechServices services;
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const auto now = services.nowMs();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(LinuxSpeechServices, UtilityWorkRunsOffTheCallingThread) {
  LinuxSpeechServices services;
  // The work may still be inside signal() when the wait returns: it keeps
  // its own share of the semaphore and of what it reports.
  auto semaphore = std::shared_ptr<Semaphore>(services.newSemaphore());
  auto ranOn = std::make_shared<std::thread::id>();
  services.runOnUtilityQueue([semaphore, ranOn] {
    *ranOn = std::this_thread::get_id();
    semaphore->signal();
  });
  ASSERT_TRUE(semaphore->wait(60000));
  EXPECT_NE(*ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace zem::speech::linux_backend
