// All state of one speech helper process, named as the rest of the code
// refers to it. One Session lives for the whole process; every callback the
// platform holds keeps it alive.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/standard_streams.h"
#include "speech/services.h"
#include "speech/settings.h"

namespace zem::speech {

struct Session : std::enable_shared_from_this<Session> {
  Session(SpeechServices& platform, StandardStreams& standardStreams)
      : services(platform), streams(standardStreams) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  SpeechServices& services;
  StandardStreams& streams;
  // Keeps event lines whole.
  std::mutex emitLock;

  Settings settings;

  // Before "ready" the command reader runs beside the main thread's
  // start-up, and either may end the session: the first to claim the
  // ending has it. Guarded by startUpLock.
  enum class StartUp { Starting, Ending, Listening };
  std::mutex startUpLock;
  StartUp startUp = StartUp::Starting;
  bool stopBeforeListening = false;  // "stop" came while Starting

  // Chosen at start-up, then used by the main thread only.
  std::unique_ptr<Recognizer> recognizer;

  // Platform objects, made at start-up and kept for the life of the process.
  std::unique_ptr<AudioEngine> audioEngine;
  AudioFormat inputFormat;
  std::unique_ptr<RecognitionRequest> request;
  bool useOnDevice = false;
  std::unique_ptr<SerialQueue> stateQueue;
  // Set on the audio thread by the first buffer the request refused.
  std::atomic<bool> audioRefused{false};

  // Session state: read and written on stateQueue only once the engine runs.
  std::int64_t startedAt = 0;
  std::int64_t lastActivityAt = 0;
  std::int64_t lastLevelEmitAt = 0;
  bool heardSpeech = false;
  std::string latestText;
  double noiseFloor = 0.008;
  std::int64_t floorSamples = 0;
  double floorSum = 0.0;
  bool stopping = false;
  bool exited = false;
  std::shared_ptr<RecognitionTask> recognitionTask;
};

}  // namespace zem::speech
