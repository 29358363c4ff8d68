// zem-speech: the speech helper's logic over this platform's services.
#include <string>
#include <vector>

#include "common/line_output.h"
#include "speech/speech_helper.h"
#if defined(__APPLE__)
#include "speech/macos/macos_services.h"
using PlatformSpeechServices = zem::speech::macos::MacSpeechServices;
#else
#include "speech/linux/linux_services.h"
using PlatformSpeechServices = zem::speech::linux_backend::LinuxSpeechServices;
#endif

int main(int argc, char** argv) {
  // Libraries below the services (the sound server's client, the platform's
  // frameworks) may still try to complain; standard error is never written.
  zem::silenceStderr();
  PlatformSpeechServices services;
  zem::speech::runSpeechHelper(services, std::vector<std::string>(argv, argv + argc));
  services.parkMainThread();
}
