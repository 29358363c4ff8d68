// zem-speech: the speech helper's logic over this platform's services.
#include <string>
#include <vector>

#include "common/posix_streams.h"
#include "speech/real_services.h"
#include "speech/speech_helper.h"

int main(int argc, char** argv) {
  // Libraries below the services (the sound server's client, the platform's
  // frameworks) may still try to complain; standard error is never written.
  zem::silenceStderr();
  zem::speech::RealSpeechServices services;
  zem::PosixStreams streams;
  zem::speech::runSpeechHelper(services, streams, std::vector<std::string>(argv, argv + argc));
  services.parkMainThread();
}
