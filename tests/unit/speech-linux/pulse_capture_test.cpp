// Capture through the sound server's client library when no server answers:
// none at all (the next device stands in) or one that takes the connection
// and never answers (a stalled server: the open gives up within its limit).
// Capture from a live server is covered end to end (tests/e2e/speech).
#include "speech/linux/pulse_capture.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/linux/alsa_audio.h"

namespace zem::speech::linux_backend {
namespace {

using std::chrono::milliseconds;

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "zem-pulse.XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The sound server first, ALSA's null device after it.
std::vector<std::unique_ptr<CaptureDevice>> serverThenNull(const std::string& server, milliseconds limit) {
  std::vector<std::unique_ptr<CaptureDevice>> devices;
  devices.push_back(std::make_unique<PulseCaptureDevice>(limit, server));
  devices.push_back(std::make_unique<AlsaCaptureDevice>("null"));
  return devices;
}

TEST(PulseCapture, WithNoServerAtAllTheNextDeviceStandsIn) {
  ScratchFolder dir;
  CaptureEngine engine(serverThenNull("unix:" + dir.file("nobody-listens"), milliseconds(2000)));
  const AudioFormat format = engine.inputFormat();
  EXPECT_EQ(format.sampleRate, 16000.0);
  EXPECT_EQ(engine.openedDevice(), std::optional<std::size_t>(1));
}

TEST(PulseCapture, AServerThatNeverAnswersFailsTheOpenWithinItsLimit) {
  ScratchFolder dir;
  // Takes connections (the kernel queues them) and never reads or answers.
  const std::string path = dir.file("native");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);

  const milliseconds limit(300);
  // The engine itself would wait far longer: the device gives up on its own.
  CaptureEngine engine(serverThenNull("unix:" + path, limit), milliseconds(20000));
  const auto started = std::chrono::steady_clock::now();
  const AudioFormat format = engine.inputFormat();
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(format.sampleRate, 0.0);
  EXPECT_EQ(format.channelCount, 0u);
  EXPECT_LT(waited, milliseconds(10000));
  // A server that is there but stalled is no reason to record from another device.
  EXPECT_EQ(engine.openedDevice(), std::nullopt);
  const auto error = engine.start();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("did not answer"), std::string::npos) << *error;
  ::close(listener);
}

}  // namespace
}  // namespace zem::speech::linux_backend
