// The main thread's whole life: settings, availability, audio and
// recognition set-up with the command reader beside it, "ready", then the
// timer.
#include <memory>

#include "speech/availability.h"
#include "speech/commands.h"
#include "speech/endpoint.h"
#include "speech/events.h"
#include "speech/level.h"
#include "speech/results.h"
#include "speech/session.h"
#include "speech/settings.h"
#include "speech/speech_helper.h"

namespace zem::speech {
namespace {

// The same reverse-DNS prefix as the bundle identifier in Info.plist.
constexpr const char* kStateQueueLabel = "studio.zem.speech.state";
constexpr std::uint32_t kTapBufferFrames = 1024;

// A listening session from the audio engine on; returns once the main thread has
// parked or the process has ended.
void startListening(const std::shared_ptr<Session>& owner) {
  Session& session = *owner;
  SpeechServices& services = session.services;

  session.audioEngine = services.newAudioEngine();
  session.inputFormat = session.audioEngine->inputFormat();
  if (!(session.inputFormat.sampleRate > 0) || session.inputFormat.channelCount == 0) {
    endStartUp(session, "no_input_device");
    return;
  }

  session.request = services.newRecognitionRequest();
  session.request->setShouldReportPartialResults(true);
  session.useOnDevice = session.recognizer->supportsOnDeviceRecognition();
  if (session.useOnDevice) session.request->setRequiresOnDeviceRecognition(true);

  session.stateQueue = services.newSerialQueue(kStateQueueLabel);

  // Nothing runs on stateQueue yet, so the main thread may set the state.
  session.startedAt = nowMs(session);
  session.lastActivityAt = session.startedAt;
  session.lastLevelEmitAt = 0;
  session.heardSpeech = false;
  session.latestText.clear();
  session.noiseFloor = 0.008;
  session.floorSamples = 0;
  session.floorSum = 0.0;
  session.stopping = false;
  session.exited = false;
  session.recognitionTask.reset();

  session.audioEngine->installTap(kTapBufferFrames, session.inputFormat, makeTapBlock(session));
  session.audioEngine->prepare();
  if (const auto failure = session.audioEngine->start()) {
    cleanupAudio(session);
    endStartUp(session, "audio_engine_failed", *failure);
    return;
  }

  // From here the tap's work runs on stateQueue, so the state is written
  // there.
  session.stateQueue->sync([&session] {
    session.startedAt = nowMs(session);
    session.lastActivityAt = session.startedAt;
  });

  // The host may have ended the session meanwhile.
  if (!startUpGoesOn(session)) return;
  emit(session, {{"type", "ready"},
                 {"onDevice", session.useOnDevice},
                 {"locale", session.recognizer->localeIdentifier()}});

  auto task = session.recognizer->recognitionTask(*session.request, makeResultHandler(session));
  session.stateQueue->sync([&session, &task] { session.recognitionTask = std::move(task); });

  session.stateQueue->startTimer(kEndpointTickMs, [owner] { checkEndpoint(*owner); });
  // From here the host's commands go to stateQueue; a "stop" that came
  // before begins finishing now.
  bool stopPending = false;
  if (!enterListening(session, stopPending)) return;
  if (stopPending) session.stateQueue->async([owner] { beginFinish(*owner, "stop"); });
  services.parkMainThread();
}

}  // namespace

void runSpeechHelper(SpeechServices& services, StandardStreams& streams, std::vector<std::string> args) {
  streams.setLineBuffered(LineBuffered::OutputAndError);
  auto session = std::make_shared<Session>(services, streams);
  session->settings = scanArguments(args);
  session->recognizer = chooseRecognizer(services, session->settings.localeId);
  const AuthStatus status = services.authorizationStatus();

  if (session->settings.checkOnly) {
    emit(*session, checkReport(session->recognizer.get(), status, session->settings.localeId));
    streams.endProcess(0);
    return;
  }
  // From here the host can end the session, also while the start-up waits
  // for permission or for the audio device.
  services.runOnUtilityQueue([session] { readCommands(session); });
  if (!passListeningGate(*session, status)) return;
  startListening(session);
}

}  // namespace zem::speech
