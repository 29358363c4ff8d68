// zem-speech on Linux: the speech helper's logic over the Linux services.
#include <string>
#include <vector>

#include "common/line_output.h"
#include "speech/linux/linux_services.h"
#include "speech/speech_helper.h"

int main(int argc, char** argv) {
  // Libraries below the services (the sound server's client among them) may
  // still try to complain; standard error is never written.
  zem::silenceStderr();
  zem::speech::linux_backend::LinuxSpeechServices services;
  zem::speech::runSpeechHelper(services, std::vector<std::string>(argv, argv + argc));
  services.parkMainThread();
}
