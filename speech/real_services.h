// The speech services of the platform the program is built for, as
// `zem::speech::RealSpeechServices`: what main() hands to the logic.
#pragma once

#if defined(__APPLE__)
#include "speech/macos/macos_services.h"
namespace zem::speech {
using RealSpeechServices = macos::MacSpeechServices;
}
#else
#include "speech/linux/linux_services.h"
namespace zem::speech {
using RealSpeechServices = linux_backend::LinuxSpeechServices;
}
#endif
