// The parent of a process, from the BSD process table through sysctl.
#include "desktop/macos/macos_desktop.h"

#include <cstddef>
#include <sys/sysctl.h>
#include <sys/types.h>

namespace zem::desktop::macos {

// The record size and field offset that the lookup is built on.
static_assert(sizeof(kinfo_proc) == 648, "kinfo_proc is 648 bytes");
static_assert(offsetof(kinfo_proc, kp_eproc.e_ppid) == 560,
              "kp_eproc.e_ppid is at byte 560 of kinfo_proc");

std::int32_t MacDesktop::parentPid(std::int32_t pid) {
  int name[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
  kinfo_proc info{};
  std::size_t length = sizeof info;
  if (sysctl(name, 4, &info, &length, nullptr, 0) != 0 || length == 0) return -1;
  return info.kp_eproc.e_ppid;
}

}  // namespace zem::desktop::macos
