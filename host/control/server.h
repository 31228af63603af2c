// The control socket's listening side for pushscan watch: non-blocking, one fd for its ppoll, requests out, answers in.
//
// Watch opens it once, adds fd() to its wait (POLLIN), and calls OnReadable
// when fd() is readable or NextDeadline() has passed; every request it returns
// is answered once with Answer, now or later. Nothing here blocks: a peer that
// sends too much, or never ends its line, is dropped at its deadline.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/control/protocol.h"
#include "host/control/socket_path.h"

namespace pushscan::cli {

// One request read from a peer that may ask.
struct ControlRequest {
  std::uint64_t id = 0;  // for Answer
  ControlAsk ask;
  uid_t uid = 0;  // the asking process's user and process, from SO_PEERCRED
  pid_t peerPid = 0;
};

struct ControlInput {
  std::vector<ControlRequest> requests;
  // Sentences for watch's stderr, without "pushscan watch: ": refused peers,
  // dropped requests.
  std::vector<std::string> notes;
};

enum class ControlOpenStatus {
  kOpened,
  kNoRuntimeDir,  // no XDG_RUNTIME_DIR: no socket, watch runs without one
  kUnsafe,        // the folder is not ours alone: no socket
  kAnotherWatch,  // another watch serves this user's socket (OtherWatch() names it)
  kFailed,        // anything else
};

struct ControlLimits {
  double readSeconds = 2;   // a request line must be whole by then
  double writeSeconds = 2;  // an answer must be taken by then
  std::size_t peers = 16;   // peers at once; more are told so and dropped
};

class ControlServer {
 public:
  ControlServer() = default;
  explicit ControlServer(const ControlLimits& limits) : limits_(limits) {}
  ~ControlServer() { Close(); }
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Serves $XDG_RUNTIME_DIR/pushscan/control, or the one under runtimeDir.
  // A socket file left by a watch that is gone is replaced. Anything but
  // kOpened comes with *error, one sentence for stderr.
  ControlOpenStatus Open(std::string* error) { return OpenIn(RuntimeDir(), error); }
  ControlOpenStatus OpenIn(const std::string& runtimeDir, std::string* error);
  // kAnotherWatch: that watch's process, when it could be learnt; else 0.
  pid_t OtherWatch() const { return otherWatch_; }

  // The fd to wait on for POLLIN; -1 when not open.
  int fd() const { return epoll_; }
  // The earliest monotonic second at which OnReadable must run even when fd()
  // is not readable; 0: none.
  double NextDeadline() const;
  // Accepts, reads and drops peers; the requests now whole. now: monotonic seconds.
  ControlInput OnReadable(double now);
  // Sends the answer to request id; false when its peer is gone already.
  bool Answer(std::uint64_t id, const ControlAnswer& answer, double now);
  // Closes every peer and the socket, and removes the socket file.
  void Close();

  const std::string& path() const { return paths_.socket; }

 private:
  enum class PeerState { kReading, kWaiting, kWriting };
  struct Peer {
    std::uint64_t id;
    uid_t uid;
    pid_t pid;
    PeerState state;
    double deadline;    // kReading, kWriting
    std::string bytes;  // read so far, or the answer left to send
  };

  ControlOpenStatus Claim(std::string* error);
  bool Listen(std::string* error);
  void Accept(double now, ControlInput* input);
  void ResumeAccepting(double now);
  void Admit(int fd, double now, ControlInput* input);
  void Read(int fd, Peer* peer, double now, ControlInput* input);
  void TakeLine(int fd, Peer* peer, const std::string& line, double now, ControlInput* input);
  void StartAnswer(int fd, Peer* peer, const ControlAnswer& answer, double now);
  void Write(int fd, Peer* peer);
  void Expire(double now, ControlInput* input);
  void Drop(int fd);

  ControlLimits limits_;
  ControlPaths paths_;
  int listener_ = -1;
  int epoll_ = -1;
  int lock_ = -1;
  bool bound_ = false;
  pid_t otherWatch_ = 0;
  double acceptAgainAt_ = 0;  // the listener rests until then; 0: it does not
  std::uint64_t nextId_ = 1;
  std::map<int, Peer> peers_;  // by fd
};

}  // namespace pushscan::cli
