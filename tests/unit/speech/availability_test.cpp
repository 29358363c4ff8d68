#include "speech/availability.h"

#include "session_fixture.h"

namespace zem::speech::testing {
namespace {

TEST(AuthString, NamesEveryStatus) {
  EXPECT_EQ(authString(AuthStatus::NotDetermined), "notDetermined");
  EXPECT_EQ(authString(AuthStatus::Denied), "denied");
  EXPECT_EQ(authString(AuthStatus::Restricted), "restricted");
  EXPECT_EQ(authString(AuthStatus::Authorized), "authorized");
  EXPECT_EQ(authString(static_cast<AuthStatus>(4)), "unknown");
  EXPECT_EQ(authString(static_cast<AuthStatus>(-1)), "unknown");
}

// --- Check mode ----------------------------------------------------------------

// By default: authorized, with an available recogniser that does not
// recognise on the device. The report names en-US and the recogniser's
// on-device support in every case.
struct CheckCase {
  const char* name;
  int status = 3;
  bool haveRecognizer = true;
  bool recognizerAvailable = true;
  bool onDevice = false;
  // What the report says.
  bool available;
  const char* auth;
};

class CheckReport : public SessionTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckReport, DescribesRecognizerAndPermission) {
  const CheckCase& c = GetParam();
  fake.recognizers.clear();
  if (c.haveRecognizer) fake.recognizers["en-US"] = {"en-US", c.recognizerAvailable, c.onDevice};
  fake.authStatus = static_cast<AuthStatus>(c.status);
  run({"--locale", "en-US", "--check"});
  EXPECT_EQ(fake.streams.exitStatus(), 0);
  ASSERT_EQ(fake.streams.lines().size(), 1U);
  EXPECT_EQ(events()[0],
            (json{{"available", c.available}, {"auth", c.auth}, {"onDevice", c.onDevice}, {"locale", "en-US"}}));
  // Check mode never asks the user, never opens audio, never parks.
  EXPECT_EQ(fake.count("requestAuthorization"), 0);
  EXPECT_EQ(fake.count("newAudioEngine"), 0);
  EXPECT_FALSE(fake.parked());
}

const CheckCase kCheckCases[] = {
    {.name = "authorized", .onDevice = true, .available = true, .auth = "authorized"},
    {.name = "denied_forces_unavailable", .status = 1, .available = false, .auth = "denied"},
    {.name = "restricted_forces_unavailable", .status = 2, .onDevice = true, .available = false, .auth = "restricted"},
    {.name = "not_determined_keeps_availability", .status = 0, .available = true, .auth = "notDetermined"},
    {.name = "unknown_status_keeps_availability", .status = 9, .available = true, .auth = "unknown"},
    {.name = "recognizer_unavailable", .recognizerAvailable = false, .onDevice = true, .available = false, .auth = "authorized"},
    {.name = "no_recognizer_names_requested_locale", .haveRecognizer = false, .recognizerAvailable = false, .available = false, .auth = "authorized"},
};

INSTANTIATE_TEST_SUITE_P(Table, CheckReport, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST_F(SessionTest, CheckFallsBackToTheDefaultRecognizer) {
  fake.defaultRecognizerScript = RecognizerScript{"en-GB", true, true};
  run({"--check", "--locale", "xx-YY"});
  EXPECT_GE(fake.indexOf("defaultRecognizer"), 0);
  EXPECT_LT(fake.indexOf("recognizerForLocale(xx-YY)"), fake.indexOf("defaultRecognizer"));
  EXPECT_EQ(events()[0],
            (json{{"available", true}, {"auth", "authorized"}, {"onDevice", true}, {"locale", "en-GB"}}));
  EXPECT_EQ(fake.streams.exitStatus(), 0);
}

// The requested locale is echoed when no recognizer exists: bytes that are
// not UTF-8 become U+FFFD, so the report is still written.
TEST_F(SessionTest, CheckEchoesALocaleThatIsNotUtf8AsValidText) {
  fake.recognizers.clear();
  run({"--check", "--locale", "en\xff-\xc3"});
  EXPECT_EQ(fake.streams.exitStatus(), 0);
  ASSERT_EQ(fake.streams.lines().size(), 1U);
  EXPECT_EQ(events()[0], (json{{"available", false},
                               {"auth", "authorized"},
                               {"onDevice", false},
                               {"locale", "en\xef\xbf\xbd-\xef\xbf\xbd"}}));
}

TEST_F(SessionTest, CheckAsksOnDeviceBeforeAvailabilityAndReadsStatusAfterChoosing) {
  run({"--check"});
  const int chose = fake.indexOf("recognizerForLocale(zh-CN)");
  const int status = fake.indexOf("authorizationStatus");
  const int onDevice = fake.indexOf("supportsOnDeviceRecognition");
  const int available = fake.indexOf("isAvailable");
  EXPECT_EQ(fake.indexOf("setLineBuffered(output+error)"), 0);
  EXPECT_LT(chose, status);
  EXPECT_LT(status, onDevice);
  EXPECT_LT(onDevice, available);
  EXPECT_EQ(fake.count("defaultRecognizer"), 0) << "the requested locale was supported";
}

// --- Listening gate --------------------------------------------------------------

struct GateCase {
  const char* name;
  int status;
  std::optional<std::int64_t> answerAfterMs;  // only asked when not determined
  AuthStatus answer;
  bool recognizerAvailable;
  std::string reason;
  std::int64_t waitedMs;  // virtual time spent in the gate
};

class ListeningGate : public SessionTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(ListeningGate, RefusesWithOneUnavailableLine) {
  const GateCase& c = GetParam();
  fake.authStatus = static_cast<AuthStatus>(c.status);
  fake.authorization.answerAfterMs = c.answerAfterMs;
  fake.authorization.answer = c.answer;
  fake.recognizers["zh-CN"].available = c.recognizerAvailable;
  run();
  EXPECT_EQ(fake.streams.exitStatus(), 2);
  ASSERT_EQ(fake.streams.lines().size(), 1U);
  EXPECT_EQ(events()[0], (json{{"type", "unavailable"}, {"reason", c.reason}}));
  EXPECT_EQ(fake.elapsedMs(), c.waitedMs);
  EXPECT_EQ(fake.count("requestAuthorization"), c.status == 0 ? 1 : 0);
  EXPECT_EQ(fake.count("newAudioEngine"), 0);
  EXPECT_FALSE(fake.parked());
}

const GateCase kGateCases[] = {
    {"denied_at_once", 1, 0, AuthStatus::Authorized, true, "denied", 0},
    {"restricted_at_once", 2, 0, AuthStatus::Authorized, true, "restricted", 0},
    {"unknown_status", 7, 0, AuthStatus::Authorized, true, "unknown", 0},
    {"asked_and_denied", 0, 1200, AuthStatus::Denied, true, "denied", 1200},
    {"asked_and_restricted", 0, 10, AuthStatus::Restricted, true, "restricted", 10},
    {"answer_at_the_last_moment", 0, 60000, AuthStatus::Denied, true, "denied", 60000},
    {"answer_too_late", 0, 60001, AuthStatus::Authorized, true, "notDetermined", 60000},
    {"never_answered", 0, std::nullopt, AuthStatus::Authorized, true, "notDetermined", 60000},
    {"answered_not_determined", 0, 5, AuthStatus::NotDetermined, true, "notDetermined", 5},
    {"authorized_but_recognizer_unavailable", 3, 0, AuthStatus::Authorized, false, "recognizer_unavailable", 0},
    {"asked_authorized_recognizer_unavailable", 0, 300, AuthStatus::Authorized, false, "recognizer_unavailable", 300},
};

INSTANTIATE_TEST_SUITE_P(Table, ListeningGate, ::testing::ValuesIn(kGateCases),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return info.param.name; });

TEST_F(SessionTest, PermissionIsSettledBeforeTheRecognizerIsExamined) {
  fake.recognizers.clear();
  fake.authStatus = AuthStatus::Denied;
  run();
  EXPECT_EQ(events()[0]["reason"], "denied");
  EXPECT_EQ(fake.streams.exitStatus(), 2);
}

TEST_F(SessionTest, NoRecognizerAtAllIsRecognizerUnavailable) {
  fake.recognizers.clear();
  run();
  EXPECT_EQ(events()[0], (json{{"type", "unavailable"}, {"reason", "recognizer_unavailable"}}));
  EXPECT_EQ(fake.streams.exitStatus(), 2);
}

TEST_F(SessionTest, AskedAndAuthorizedGoesOnToListen) {
  fake.authStatus = AuthStatus::NotDetermined;
  fake.authorization.answerAfterMs = 2500;
  listen();
  EXPECT_EQ(fake.count("wait(60000)"), 1);
  EXPECT_EQ(eventsOfType("ready").size(), 1U);
}

TEST_F(SessionTest, LateAnswerAfterTheTimeOutIsHarmless) {
  fake.authStatus = AuthStatus::NotDetermined;
  fake.authorization.answerAfterMs = 90000;
  run();
  EXPECT_EQ(events()[0]["reason"], "notDetermined");
  // The platform calls back long after the program gave up waiting.
  fake.deliverPendingAuthorization(AuthStatus::Authorized);
  fake.advance(1000);
  EXPECT_EQ(fake.streams.lines().size(), 1U);
  EXPECT_EQ(fake.streams.exitStatus(), 2);
}

TEST_F(SessionTest, LateAnswerFromAnotherThreadRacesSafely) {
  fake.authStatus = AuthStatus::NotDetermined;
  fake.authorization.answerAfterMs = std::nullopt;
  fake.authorization.answerFromThreadAfterTimeout = true;
  fake.authorization.answer = AuthStatus::Denied;
  run();
  // Either reading is sound; the line must be whole and the exit 2.
  ASSERT_EQ(fake.streams.lines().size(), 1U);
  const std::string reason = events()[0]["reason"];
  EXPECT_TRUE(reason == "notDetermined" || reason == "denied") << reason;
  EXPECT_EQ(fake.streams.exitStatus(), 2);
}

}  // namespace
}  // namespace zem::speech::testing
