// The control socket's peers: accepted and checked (same user or root), their line read within its bounds, answered, dropped.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "host/control/server.h"
#include "host/control/src/socket_io.h"
#include "host/press/owner_text.h"

namespace pushscan::cli {
namespace {

// Peers taken from the backlog in one call, so that a flood cannot hold the loop.
constexpr int kAcceptsPerCall = 16;
constexpr int kEventsPerCall = 32;
// How long the socket rests when the process has no fd left for a peer.
constexpr double kAcceptPauseSeconds = 1;

std::string From(uid_t uid) { return "a request from " + OwnerText(uid); }

// A refusal sent as the one thing a peer hears, as far as its socket takes it now.
void Refuse(int fd, const std::string& error) {
  ControlAnswer answer;
  answer.ok = false;
  answer.error = error;
  answer.watchPid = getpid();
  control_io::SendSome(fd, EncodeAnswer(answer));
}

bool Watch(int epoll, int fd, std::uint32_t events, int op) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  return epoll_ctl(epoll, op, fd, &event) == 0;
}

}  // namespace

ControlInput ControlServer::OnReadable(double now) {
  ControlInput input;
  if (epoll_ < 0) return input;
  ResumeAccepting(now);
  epoll_event events[kEventsPerCall];
  const int ready = epoll_wait(epoll_, events, kEventsPerCall, 0);
  for (int i = 0; i < ready; ++i) {
    const int fd = events[i].data.fd;
    const std::uint32_t got = events[i].events;
    if (fd == listener_) {
      Accept(now, &input);
      continue;
    }
    auto found = peers_.find(fd);
    if (found == peers_.end()) continue;
    Peer& peer = found->second;
    if (peer.state == PeerState::kReading) {
      Read(fd, &peer, now, &input);
    } else if (peer.state == PeerState::kWriting) {
      Write(fd, &peer);
    } else if ((got & (EPOLLHUP | EPOLLERR)) != 0) {
      Drop(fd);  // gone before its answer; Answer will find nobody
    }
  }
  Expire(now, &input);
  return input;
}

void ControlServer::Accept(double now, ControlInput* input) {
  for (int i = 0; i < kAcceptsPerCall; ++i) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      Admit(fd, now, input);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      // No fd to be had (EMFILE): the waiting peer would keep fd() readable
      // and watch's loop spinning, so the socket rests a while.
      input->notes.push_back(std::string("cannot take requests for a second: ") +
                             std::strerror(errno));
      Watch(epoll_, listener_, 0, EPOLL_CTL_MOD);
      acceptAgainAt_ = now + kAcceptPauseSeconds;
      return;
    } else if (errno != EINTR) {
      return;  // none left
    }
  }
}

void ControlServer::ResumeAccepting(double now) {
  if (acceptAgainAt_ == 0 || now < acceptAgainAt_) return;
  acceptAgainAt_ = 0;
  Watch(epoll_, listener_, EPOLLIN, EPOLL_CTL_MOD);
}

void ControlServer::Admit(int fd, double now, ControlInput* input) {
  ucred peer{};
  if (!control_io::PeerOf(fd, &peer)) {
    close(fd);
    return;
  }
  if (peer.uid != geteuid() && peer.uid != 0) {
    input->notes.push_back("refused " + From(peer.uid) + ": only the same user or root may ask");
    Refuse(fd, "only the same user or root may ask this pushscan watch");
    close(fd);
    return;
  }
  if (peers_.size() >= limits_.peers || !Watch(epoll_, fd, EPOLLIN, EPOLL_CTL_ADD)) {
    input->notes.push_back("dropped " + From(peer.uid) + ": too many requests at once");
    Refuse(fd, "pushscan watch has too many requests at once; try again");
    close(fd);
    return;
  }
  peers_[fd] = Peer{
      nextId_++, peer.uid, peer.pid, PeerState::kReading, now + limits_.readSeconds, std::string()};
}

void ControlServer::Read(int fd, Peer* peer, double now, ControlInput* input) {
  char buffer[kMaxRequestBytes];
  for (;;) {
    // Never more than the bound: a line that does not end within it is refused.
    const std::size_t room = kMaxRequestBytes - peer->bytes.size();
    const ssize_t got = recv(fd, buffer, room, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
      Drop(fd);  // gone before its line ended
      return;
    }
    peer->bytes.append(buffer, static_cast<std::size_t>(got));
    const std::size_t end = peer->bytes.find('\n');
    if (end != std::string::npos) {
      TakeLine(fd, peer, peer->bytes.substr(0, end), now, input);
      return;
    }
    if (peer->bytes.size() >= kMaxRequestBytes) {
      input->notes.push_back("dropped " + From(peer->uid) + ": longer than " +
                             std::to_string(kMaxRequestBytes) + " bytes");
      Refuse(fd, "the request is longer than " + std::to_string(kMaxRequestBytes) + " bytes");
      Drop(fd);
      return;
    }
  }
}

void ControlServer::TakeLine(int fd, Peer* peer, const std::string& line, double now,
                             ControlInput* input) {
  ControlRequest request;
  std::string error;
  if (!DecodeRequest(line, &request.ask, &error)) {
    input->notes.push_back("dropped " + From(peer->uid) + ": " + error);
    ControlAnswer answer;
    answer.ok = false;
    answer.error = "the request is not understood: " + error;
    answer.watchPid = getpid();
    StartAnswer(fd, peer, answer, now);
    return;
  }
  // Waiting for its answer, only a hang-up is of interest (a peer may end
  // its sending side after its line).
  peer->state = PeerState::kWaiting;
  peer->bytes.clear();
  Watch(epoll_, fd, 0, EPOLL_CTL_MOD);
  request.id = peer->id;
  request.uid = peer->uid;
  request.peerPid = peer->pid;
  input->requests.push_back(request);
}

bool ControlServer::Answer(std::uint64_t id, const ControlAnswer& answer, double now) {
  for (auto& [fd, peer] : peers_) {
    if (peer.id == id && peer.state == PeerState::kWaiting) {
      StartAnswer(fd, &peer, answer, now);
      return true;
    }
  }
  return false;
}

void ControlServer::StartAnswer(int fd, Peer* peer, const ControlAnswer& answer, double now) {
  peer->state = PeerState::kWriting;
  peer->bytes = EncodeAnswer(answer);
  peer->deadline = now + limits_.writeSeconds;
  Watch(epoll_, fd, EPOLLOUT, EPOLL_CTL_MOD);
  Write(fd, peer);
}

void ControlServer::Write(int fd, Peer* peer) {
  const long sent = control_io::SendSome(fd, peer->bytes);
  if (sent > 0) peer->bytes.erase(0, static_cast<std::size_t>(sent));
  if (sent < 0 || peer->bytes.empty()) Drop(fd);  // answered (or gone): one request a connection
}

void ControlServer::Expire(double now, ControlInput* input) {
  std::vector<int> late;
  for (const auto& [fd, peer] : peers_) {
    if (peer.state != PeerState::kWaiting && now >= peer.deadline) late.push_back(fd);
  }
  for (int fd : late) {
    Peer& peer = peers_.at(fd);
    if (peer.state == PeerState::kReading) {
      input->notes.push_back("dropped " + From(peer.uid) + ": its line did not end in time");
      Refuse(fd, "the request did not end with a newline in time");
    }
    Drop(fd);
  }
}

void ControlServer::Drop(int fd) {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  peers_.erase(fd);
}

}  // namespace pushscan::cli
