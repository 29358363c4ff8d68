// Whether an X server listens where $DISPLAY points: a connection that
// failed may have found no server at all (nothing to act on there) or one
// that answered and refused it, or never finished its set-up (its client
// limit reached, an authorisation it did not accept, a server that stalls).
// XCB reports both as the same connection error, so the socket is tried
// once more, the way XCB opens it, and closed again without a word sent.
#pragma once

namespace zem::desktop::x11 {

// True when a socket to $DISPLAY's server could be connected. A name XCB
// cannot parse, or an unset DISPLAY, has no server.
bool displayListens();

}  // namespace zem::desktop::x11
