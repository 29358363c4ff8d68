#include "tests/e2e/harness/pulse_server.h"

#include <stdlib.h>
#include <csignal>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zem::e2e {
namespace {

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::pair<std::string, std::string>> privateFolders(const ScratchDir& dir) {
  return {{"HOME", dir.path()},
          {"XDG_RUNTIME_DIR", dir.path()},
          {"XDG_CONFIG_HOME", dir.file("config")},
          {"PULSE_RUNTIME_PATH", dir.file("runtime")},
          {"PULSE_STATE_PATH", dir.file("state")},
          {"PULSE_CLIENTCONFIG", dir.file("client.conf")}};
}

}  // namespace

ScratchDir::ScratchDir(const std::string& prefix) {
  std::string templ = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + templ);
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

PulseServer::PulseServer(const PulseServerOptions& options) : dir_(std::make_unique<ScratchDir>("zem-pulse")) {
  socket_ = dir_->file("native");
  for (const char* sub : {"runtime", "state", "config"}) ::mkdir(dir_->file(sub).c_str(), 0700);
  writeFile(dir_->file("server.pa"),
            "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket_ + "\n" +
                "load-module module-null-sink sink_name=" + sink_ + " rate=" + std::to_string(options.sampleRate) +
                " channels=" + std::to_string(options.channels) + "\n" + "set-default-sink " + sink_ + "\n" +
                "set-default-source " + sink_ + ".monitor\n");
  writeFile(dir_->file("client.conf"), "autospawn = no\n");
  writeFile(dir_->file("asound.conf"),
            "pcm.!default {\n  type pulse\n}\nctl.!default {\n  type pulse\n}\n");

  ChildOptions child;
  child.argv = {"pulseaudio",
                "-n",
                "-F",
                dir_->file("server.pa"),
                "--daemonize=no",
                "--system=no",
                "--use-pid-file=no",
                "--exit-idle-time=-1",
                "--disallow-module-loading=no",
                "--disable-shm=yes",
                "--log-target=stderr",
                "--log-level=error"};
  child.env = privateFolders(*dir_);
  child.unsetEnv = {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER"};
  server_ = std::make_unique<ChildProcess>(child);
  if (!pollUntil([this] { return server_->hasExited() || answers(); }, options.startTimeout) ||
      server_->hasExited()) {
    const std::string log = server_->stderrText();
    server_.reset();
    throw std::runtime_error("PulseAudio did not come up: " + log);
  }
}

PulseServer::~PulseServer() { stop(); }

void PulseServer::stop() {
  if (!server_) return;
  server_->signalGroup(SIGTERM);
  server_->signalGroup(SIGCONT);  // a frozen server handles its SIGTERM once it runs
  if (!server_->waitExit(Millis(10000))) server_->kill();
  server_.reset();
}

void PulseServer::freeze() {
  if (server_) server_->signalGroup(SIGSTOP);
}

void PulseServer::thaw() {
  if (server_) server_->signalGroup(SIGCONT);
}

std::vector<std::pair<std::string, std::string>> PulseServer::clientEnv() const {
  auto env = privateFolders(*dir_);
  env.emplace_back("PULSE_SERVER", "unix:" + socket_);
  env.emplace_back("ALSA_CONFIG_PATH", dir_->file("asound.conf"));
  return env;
}

bool PulseServer::answers() const {
  if (!std::filesystem::exists(socket_)) return false;
  ChildOptions child;
  child.argv = {"pactl", "info"};
  child.env = clientEnv();
  const RunResult result = runProgram(child, Millis(10000));
  return result.status && result.status->exited && result.status->code == 0;
}

std::unique_ptr<ChildProcess> PulseServer::play(const std::string& wavPath) const {
  ChildOptions child;
  child.argv = {"paplay", "--device=" + sink_, wavPath};
  child.env = clientEnv();
  return std::make_unique<ChildProcess>(child);
}

bool PulseServer::playToEnd(const std::string& wavPath, Millis timeout) const {
  auto player = play(wavPath);
  const auto status = player->waitExit(timeout);
  return status && status->exited && status->code == 0;
}

bool speakToWav(const std::string& text, const std::string& wavPath) {
  ChildOptions child;
  child.argv = {"espeak-ng", "-w", wavPath, text};
  const RunResult result = runProgram(child, Millis(30000));
  return result.status && result.status->exited && result.status->code == 0 && std::filesystem::exists(wavPath);
}

std::vector<std::pair<std::string, std::string>> noAudioDeviceEnv(const ScratchDir& dir) {
  writeFile(dir.file("no-device.conf"), "pcm.!default {\n  type hw\n  card 31\n}\n");
  writeFile(dir.file("client.conf"), "autospawn = no\n");
  auto env = privateFolders(dir);
  env.emplace_back("PULSE_SERVER", "unix:" + dir.file("nobody-listens"));
  env.emplace_back("ALSA_CONFIG_PATH", dir.file("no-device.conf"));
  return env;
}

}  // namespace zem::e2e
