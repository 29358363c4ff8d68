// A private sound server for end-to-end tests of audio capture: PulseAudio,
// or PipeWire with its PulseAudio service.
//
// The server runs in a temporary folder of its own (runtime, state and home
// folders, the native socket) and offers the PulseAudio protocol on that
// socket with a null sink whose monitor is the default source: whatever is
// played into the sink is what a recording client hears, from the moment it
// starts recording (neither server lets the sink idle). PulseAudio loads
// only the native protocol and the sink, with no X11, D-Bus or autospawn.
// PipeWire runs as on a desktop: the daemon with the sink in its graph (48
// kHz), WirePlumber on a private D-Bus session bus, and the PulseAudio
// service (`pipewire -c` with a configuration of its own written into the
// folder, since the pipewire-pulse package conflicts with pulseaudio). Both
// work as root. The folder also holds an ALSA configuration whose "default"
// device is PulseAudio, so an ALSA client with clientEnv() records from the
// sink's monitor. The destructor stops the server and removes the folder.
//
//   zem::e2e::PulseServer pulse;
//   options.env = pulse.clientEnv();
//   pulse.play(wavPath);                 // into the sink, in real time
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness/child_process.h"

namespace zem::e2e {

// A temporary folder, removed with everything in it by the destructor.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "zem-e2e");
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

enum class SoundServer { PulseAudio, PipeWire };
const char* nameOf(SoundServer server);

struct PulseServerOptions {
  SoundServer server = SoundServer::PulseAudio;
  // Format of the null sink (and so of its monitor, the microphone).
  int sampleRate = 16000;
  int channels = 1;
  Millis startTimeout = Millis(30000);
};

class PulseServer {
 public:
  // Throws std::runtime_error when the server does not answer in time.
  explicit PulseServer(const PulseServerOptions& options = {});
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  ~PulseServer();

  // PULSE_SERVER (the private socket), ALSA_CONFIG_PATH (default -> pulse),
  // PULSE_CLIENTCONFIG (no autospawn), and private HOME, XDG_RUNTIME_DIR and
  // PULSE_RUNTIME_PATH so that no client touches the user's folders.
  std::vector<std::pair<std::string, std::string>> clientEnv() const;
  const std::string& socketPath() const { return socket_; }
  const std::string& sinkName() const { return sink_; }
  // The server's folder, free for the test's own files.
  const ScratchDir& dir() const { return *dir_; }

  // Starts playing a WAV file into the sink (paplay, real time); the test
  // waits on the returned child when it needs the end of the playback.
  std::unique_ptr<ChildProcess> play(const std::string& wavPath) const;
  // Plays the file to its end; false when paplay failed or took longer than timeout.
  bool playToEnd(const std::string& wavPath, Millis timeout = Millis(60000)) const;
  // The server answers a client (pactl info).
  bool answers() const;
  // Stops the server now (a sound server that goes away; with PipeWire every
  // one of its processes).
  void stop();
  // Stops the process that serves the socket (SIGSTOP) with its socket open:
  // a sound server that stalls. thaw() lets it run on; stop() also ends a
  // frozen server.
  void freeze();
  void thaw();

 private:
  std::unique_ptr<ScratchDir> dir_;
  std::string socket_;
  std::string sink_ = "zem_mic";
  void startPulseAudio(const PulseServerOptions& options);
  void startPipeWire(const PulseServerOptions& options);
  bool keepSinkAwake(Millis timeout);

  std::unique_ptr<ChildProcess> server_;  // serves the socket
  // PulseAudio: the recorder that keeps the null sink rendering.
  std::unique_ptr<ChildProcess> keeper_;
  // PipeWire's D-Bus, daemon and session manager, in the order they started.
  std::vector<std::unique_ptr<ChildProcess>> behind_;
};

// Writes a WAV file of the text spoken by espeak-ng; false when espeak-ng failed.
bool speakToWav(const std::string& text, const std::string& wavPath);

// Environment for an ALSA client that has neither a sound server nor a
// device: PULSE_SERVER names a socket nobody listens on, and ALSA_CONFIG_PATH
// a configuration (written into dir) whose default PCM is a sound card that
// does not exist.
std::vector<std::pair<std::string, std::string>> noAudioDeviceEnv(const ScratchDir& dir);

}  // namespace zem::e2e
