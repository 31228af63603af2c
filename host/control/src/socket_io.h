// The control socket's small system calls shared by both sides: peer credentials, connecting, non-blocking sends.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace pushscan::cli::control_io {

// The process at the other end of a connected Unix socket (SO_PEERCRED);
// false when the system does not say.
bool PeerOf(int fd, ucred* peer);

// A non-blocking, close-on-exec connection to the socket at path: the fd, or
// -1 with *error set to errno.
int ConnectTo(const std::string& path, int* error);

// As much of bytes as the socket takes now, without SIGPIPE: the count sent,
// 0 when it takes nothing now, -1 when the peer is gone.
long SendSome(int fd, std::string_view bytes);

// Monotonic seconds.
double Now();

}  // namespace pushscan::cli::control_io
