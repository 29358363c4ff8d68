// The stall alarm. xcb waits without a time-out of its own where it has to:
// for the connection set-up, for the rest of a reply that has begun to
// arrive, for room in a full socket. While a wait runs under the alarm, a
// server that sends nothing for the stall limit gets the socket shut down,
// which ends such a wait at once, as on a broken connection. The alarm is
// the process's real-time interval timer (SIGALRM), so one thread at a time
// waits under it. It is armed for the limit and a slack, and armed again only
// when less than the limit is left, so that a wait costs no system call:
// setting and clearing the timer around every wait took a third of a hit
// test among 350 windows. A stall is so noticed within the limit and the
// slack. When waits end the alarm goes off once more, within the same time
// of the last one, and does nothing then (SA_RESTART: interrupted system
// calls carry on where the kernel can).
#pragma once

namespace zem::desktop::x11::stall {

// The server was heard from (or a wait begins): the limit counts from now.
void progress();

// A wait on the socket under the alarm, for the life of the object.
class Wait {
 public:
  explicit Wait(int fd);
  Wait(const Wait&) = delete;
  Wait& operator=(const Wait&) = delete;
  ~Wait();
  // The alarm shut the socket down.
  bool rang() const;
};

}  // namespace zem::desktop::x11::stall
