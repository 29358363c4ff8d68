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

const char* nameOf(SoundServer server) { return server == SoundServer::PipeWire ? "PipeWire" : "PulseAudio"; }

PulseServer::PulseServer(const PulseServerOptions& options) : dir_(std::make_unique<ScratchDir>("zem-pulse")) {
  socket_ = dir_->file("native");
  for (const char* sub : {"runtime", "state", "config"}) ::mkdir(dir_->file(sub).c_str(), 0700);
  writeFile(dir_->file("client.conf"), "autospawn = no\n");
  writeFile(dir_->file("asound.conf"),
            "pcm.!default {\n  type pulse\n}\nctl.!default {\n  type pulse\n}\n");
  if (options.server == SoundServer::PipeWire) {
    startPipeWire(options);
  } else {
    startPulseAudio(options);
  }
  // Up once it answers with the sink's monitor as its default source (PipeWire's
  // session manager chooses it a moment after the start).
  auto up = [this] {
    if (!answers()) return false;
    ChildOptions child;
    child.argv = {"pactl", "get-default-source"};
    child.env = clientEnv();
    const RunResult result = runProgram(child, Millis(10000));
    return result.lines == std::vector<std::string>{sink_ + ".monitor"};
  };
  auto ended = [this] {
    if (server_->hasExited()) return true;
    for (auto& child : behind_)
      if (child->hasExited()) return true;
    return false;
  };
  if (!pollUntil([&] { return ended() || up(); }, options.startTimeout) || ended()) {
    std::string log = server_->stderrText();
    for (auto& child : behind_) log += child->stderrText();
    stop();
    throw std::runtime_error(std::string(nameOf(options.server)) + " did not come up: " + log);
  }
  if (options.server == SoundServer::PulseAudio && !keepSinkAwake(options.startTimeout)) {
    const std::string log = server_->stderrText() + (keeper_ ? keeper_->stderrText() : "");
    stop();
    throw std::runtime_error("the null sink did not start rendering: " + log);
  }
}

// PulseAudio's null sink renders in blocks of the latency its monitor's
// recorders ask for, and in blocks of 2 s while nobody records: a recorder
// that connects then waits for the end of the block in progress, up to 2 s,
// for its first audio. A microphone delivers from the moment it is opened,
// so a recorder asking for one tap buffer (64 ms, as zem-speech does) stays
// on the monitor for the server's life, and the server counts as up once
// the first audio has reached it. Suspending the sink and resuming it once
// the recorder is there starts a new block at once, instead of at the end
// of the 2 s one.
bool PulseServer::keepSinkAwake(Millis timeout) {
  const std::string awake = dir_->file("sink-awake");
  ChildOptions child;
  child.argv = {"sh", "-c",
                "parec --raw --format=float32le --rate=16000 --channels=1 --latency-msec=64 --device=" + sink_ +
                    ".monitor | { head -c 1 > '" + awake + "'; exec cat > /dev/null; }"};
  child.env = clientEnv();
  keeper_ = std::make_unique<ChildProcess>(child);
  auto pactl = [this](std::vector<std::string> args) {
    ChildOptions command;
    command.argv = {"pactl"};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.env = clientEnv();
    return runProgram(command, Millis(10000));
  };
  if (pollUntil([&] { return !pactl({"list", "short", "source-outputs"}).lines.empty() || keeper_->hasExited(); },
                timeout)) {
    pactl({"suspend-sink", sink_, "1"});
    pactl({"suspend-sink", sink_, "0"});
  }
  auto hasAudio = [&] {
    std::error_code error;
    return std::filesystem::file_size(awake, error) > 0 && !error;
  };
  return pollUntil([&] { return hasAudio() || keeper_->hasExited(); }, timeout) && hasAudio();
}

void PulseServer::startPulseAudio(const PulseServerOptions& options) {
  writeFile(dir_->file("server.pa"),
            "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket_ + "\n" +
                "load-module module-null-sink sink_name=" + sink_ + " rate=" + std::to_string(options.sampleRate) +
                " channels=" + std::to_string(options.channels) + "\n" + "set-default-sink " + sink_ + "\n" +
                "set-default-source " + sink_ + ".monitor\n");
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
}

void PulseServer::startPipeWire(const PulseServerOptions& options) {
  // The daemon reads the system's own configuration and, from the private
  // configuration folder, the sink; the graph keeps its own rate.
  ::mkdir(dir_->file("config/pipewire").c_str(), 0700);
  ::mkdir(dir_->file("config/pipewire/pipewire.conf.d").c_str(), 0700);
  const std::string positions = options.channels == 1 ? "[ MONO ]" : "[ FL FR ]";
  writeFile(dir_->file("config/pipewire/pipewire.conf.d/zem-mic.conf"),
            "context.objects = [\n"
            "  { factory = adapter\n"
            "    args = {\n"
            "      factory.name = support.null-audio-sink\n"
            "      node.name = " + sink_ + "\n"
            "      media.class = Audio/Sink\n"
            "      object.linger = true\n"
            "      audio.rate = " + std::to_string(options.sampleRate) + "\n"
            "      audio.channels = " + std::to_string(options.channels) + "\n"
            "      audio.position = " + positions + "\n"
            "      monitor.channel-volumes = true\n"
            // WirePlumber suspends a node idle for 5 s; a microphone the
            // tests open stays running, as a real one would.
            "      session.suspend-timeout-seconds = 0\n"
            "    }\n"
            "  }\n"
            "]\n");
  // The PulseAudio service: the modules it needs and the private socket.
  writeFile(dir_->file("pipewire-pulse.conf"),
            "context.spa-libs = {\n"
            "  audio.convert.* = audioconvert/libspa-audioconvert\n"
            "  support.* = support/libspa-support\n"
            "}\n"
            "context.modules = [\n"
            "  { name = libpipewire-module-protocol-native }\n"
            "  { name = libpipewire-module-client-node }\n"
            "  { name = libpipewire-module-adapter }\n"
            "  { name = libpipewire-module-metadata }\n"
            "  { name = libpipewire-module-protocol-pulse\n"
            "    args = { server.address = [ \"unix:" + socket_ + "\" ] } }\n"
            "]\n");

  auto env = privateFolders(*dir_);
  const std::string bus = dir_->file("bus");
  env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus);
  auto start = [&](std::vector<std::string> argv) {
    ChildOptions child;
    child.argv = std::move(argv);
    child.env = env;
    child.unsetEnv = {"DISPLAY", "PULSE_SERVER", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR"};
    return std::make_unique<ChildProcess>(child);
  };
  // The session manager wants a session bus.
  behind_.push_back(start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}));
  pollUntil([&] { return std::filesystem::exists(bus) || behind_.back()->hasExited(); }, options.startTimeout);
  behind_.push_back(start({"pipewire"}));
  const std::string daemonSocket = dir_->file("pipewire-0");
  pollUntil([&] { return std::filesystem::exists(daemonSocket) || behind_.back()->hasExited(); },
            options.startTimeout);
  behind_.push_back(start({"wireplumber"}));
  server_ = start({"pipewire", "-c", dir_->file("pipewire-pulse.conf")});
}

PulseServer::~PulseServer() { stop(); }

void PulseServer::stop() {
  auto end = [](std::unique_ptr<ChildProcess>& child) {
    if (!child) return;
    child->signalGroup(SIGTERM);
    child->signalGroup(SIGCONT);  // a frozen server handles its SIGTERM once it runs
    if (!child->waitExit(Millis(10000))) child->kill();
    child.reset();
  };
  end(keeper_);
  end(server_);
  while (!behind_.empty()) {
    end(behind_.back());
    behind_.pop_back();
  }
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
