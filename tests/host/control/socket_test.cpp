// The control socket's two sides against each other in one process: a round trip, refused peers, the folder's check, stale and live sockets, bounded reads.
#include <fcntl.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "host/control/client.h"
#include "host/control/server.h"

namespace pushscan::cli {
namespace {

// Sets a ControlServer against AskWatchIn and against hand-made peers, over a real Unix socket in
// a temporary folder. The test thread plays watch's loop: Serve polls the server's fd, passes the
// time to OnReadable and gathers requests and notes until a condition holds, and the test then
// calls Answer. Since nothing is served outside those calls, a test has to serve before it waits
// for a peer's answer. Deadlines are reached by shifting the time given to the server, not by
// sleeping. The tests with another user need root and are skipped without it.
constexpr uid_t kNobody = 65534;

// Seconds on the monotonic clock, so a step of the wall clock cannot stretch or cut the waits. The
// server is given its time from here too.
double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A blocking connection to path, or -1.
int Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed and the copy stops one byte short, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A close that succeeds leaves errno as connect set it, and AskAsNobody reads it to recognise
    // EACCES.
    close(fd);
    return -1;
  }
  return fd;
}

void Send(int fd, const std::string& bytes) {
  // The server may already have closed this connection; MSG_NOSIGNAL turns that into a failed
  // check instead of a SIGPIPE that ends the whole test program. The assertion returns from Send
  // only, so the calling test goes on.
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Everything the server sends until it closes, waiting at most 10 s.
std::string ReadToEnd(int fd) {
  std::string bytes;
  char buffer[4096];
  const double until = Now() + 10;
  while (Now() < until) {
    pollfd wait{fd, POLLIN, 0};
    // Waiting in slices of 100 ms lets the loop look at its own deadline even when nothing
    // arrives.
    if (poll(&wait, 1, 100) <= 0) continue;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    // Zero is the server's close and a negative result an error such as a reset; either way the
    // bytes read so far are returned.
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

class ControlSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to the literal, because mkdtemp writes the chosen name over the
    // X's.
    char dir[] = "/tmp/pushscan-control-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    runtime_ = dir;
    paths_ = ControlPathsIn(runtime_);
  }
  void TearDown() override {
    // Closed before its folder is removed. A test may have closed the server already, so Close has
    // to bear a second call.
    server_.Close();
    std::system(("rm -rf '" + runtime_ + "'").c_str());
  }

  void Open() {
    std::string error;
    ASSERT_EQ(server_.OpenIn(runtime_, &error), ControlOpenStatus::kOpened) << error;
  }

  // Serves the socket, as watch's loop would, until done says so (10 s at most).
  ControlInput Serve(const std::function<bool(const ControlInput&)>& done, double clockShift = 0) {
    ControlInput all;
    const double until = Now() + 10;
    while (!done(all) && Now() < until) {
      pollfd wait{server_.fd(), POLLIN, 0};
      poll(&wait, 1, 50);
      // Called even when the poll timed out: a deadline passes without any byte arriving, and only
      // this call lets the server act on it. The shift moves the server's time alone; the 10 s
      // limit of this loop stays on the real clock.
      ControlInput input = server_.OnReadable(Now() + clockShift);
      for (auto& r : input.requests) all.requests.push_back(r);
      for (auto& n : input.notes) all.notes.push_back(n);
    }
    return all;
  }

  static std::function<bool(const ControlInput&)> Requests(std::size_t n) {
    return [n](const ControlInput& in) { return in.requests.size() >= n; };
  }
  static std::function<bool(const ControlInput&)> NoteWith(const char* text) {
    return [text](const ControlInput& in) {
      for (const std::string& note : in.notes) {
        if (note.find(text) != std::string::npos) return true;
      }
      return false;
    };
  }

  std::string runtime_;
  ControlPaths paths_;
  // Small limits that the tests can pass quickly: a shift of 3 s is beyond the time allowed for an
  // unfinished line, and the fifth of five connections is turned away.
  ControlServer server_{ControlLimits{2, 2, 4}};
};

TEST_F(ControlSocket, ARequestAndItsAnswerGoRoundTrip) {
  Open();
  struct stat folder {};
  ASSERT_EQ(stat(paths_.folder.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  ControlCall call;
  // AskWatchIn blocks until it is answered, so it needs a thread of its own while this one serves.
  std::thread asker([&] {
    call = AskWatchIn(runtime_, ControlAsk{ControlRequestKind::kRelease, 60, 77}, 10);
  });
  ControlInput input = Serve(Requests(1));
  ASSERT_EQ(input.requests.size(), 1u);
  const ControlRequest& request = input.requests.front();
  EXPECT_EQ(request.ask.kind, ControlRequestKind::kRelease);
  EXPECT_EQ(request.ask.seconds, 60);
  EXPECT_EQ(request.ask.pid, 77);
  // Both ends live in this process, so the peer's uid and pid must be its own.
  EXPECT_EQ(request.uid, geteuid());
  EXPECT_EQ(request.peerPid, getpid());
  EXPECT_EQ(server_.NextDeadline(), 0);  // a request waiting for watch has no deadline
  ControlAnswer answer;
  answer.watchPid = getpid();
  answer.status = ControlStatus{ControlHolder::kRelease, 77, "", 60, 0x01300000, ""};
  EXPECT_TRUE(server_.Answer(request.id, answer, Now()));
  // The thread writes call, so it may be read only after the join.
  asker.join();
  ASSERT_EQ(call.status, ControlCallStatus::kAnswered) << call.error;
  EXPECT_TRUE(call.answer.ok);
  EXPECT_EQ(call.answer.watchPid, getpid());
  ASSERT_TRUE(call.answer.status);
  EXPECT_EQ(call.answer.status->holder, ControlHolder::kRelease);
  EXPECT_EQ(call.answer.status->location, 0x01300000);
  // Answering uses up the id; a second answer finds no request and reports false.
  EXPECT_FALSE(server_.Answer(request.id, answer, Now()));  // answered once
}

TEST_F(ControlSocket, AFolderThatIsNotOursAloneIsRefusedByBothSides) {
  const std::string folder = paths_.folder;
  const std::string elsewhere = runtime_ + "/elsewhere";
  // Each case puts something wrong where the folder belongs. The symlink points to a folder with
  // the right owner and mode 0700, so it can only be refused for being a link: the check must not
  // follow it.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { mkdir(folder.c_str(), 0755); }, "chmod 700"},
      {[&] { mkdir(folder.c_str(), 0701); }, "mode 0701"},
      {[&] { close(open(folder.c_str(), O_CREAT | O_WRONLY, 0600)); }, "is not a folder"},
      {[&] {
         mkdir(elsewhere.c_str(), 0700);
         symlink(elsewhere.c_str(), folder.c_str());
       },
       "is not a folder"},
  };
  for (const auto& [make, why] : cases) {
    SCOPED_TRACE(why);
    std::system(("rm -rf '" + folder + "' '" + elsewhere + "'").c_str());
    make();
    std::string error;
    EXPECT_EQ(server_.OpenIn(runtime_, &error), ControlOpenStatus::kUnsafe);
    EXPECT_NE(error.find(why), std::string::npos) << error;
    // A refused open leaves no fd behind for a loop to poll.
    EXPECT_EQ(server_.fd(), -1);
    // The client checks the folder itself, so it gives the same reason without any server running.
    const ControlCall call = AskWatchIn(runtime_, ControlAsk{}, 1);
    EXPECT_EQ(call.status, ControlCallStatus::kFailed);
    EXPECT_NE(call.error.find(why), std::string::npos) << call.error;
  }
}

TEST_F(ControlSocket, AFolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  // The mode is right and root could use the folder anyway, so the refusal can only come from
  // comparing the owner.
  ASSERT_EQ(mkdir(paths_.folder.c_str(), 0700), 0);
  ASSERT_EQ(chown(paths_.folder.c_str(), kNobody, kNobody), 0);
  std::string error;
  EXPECT_EQ(server_.OpenIn(runtime_, &error), ControlOpenStatus::kUnsafe);
  EXPECT_NE(error.find("belongs to uid 65534"), std::string::npos) << error;
}

TEST_F(ControlSocket, NoRuntimeDirMeansNoSocket) {
  // A relative path is treated like an empty one, as it would depend on the working directory.
  for (const char* dir : {"", "relative/run"}) {
    std::string error;
    EXPECT_EQ(server_.OpenIn(dir, &error), ControlOpenStatus::kNoRuntimeDir);
    EXPECT_NE(error.find("XDG_RUNTIME_DIR"), std::string::npos) << error;
    EXPECT_EQ(AskWatchIn(dir, ControlAsk{}, 1).status, ControlCallStatus::kNoRuntimeDir);
  }
  // A folder that was never made: no watch has run.
  EXPECT_EQ(AskWatchIn(runtime_, ControlAsk{}, 1).status, ControlCallStatus::kNoWatch);
}

TEST_F(ControlSocket, ASocketLeftByADeadWatchIsReplaced) {
  ASSERT_EQ(mkdir(paths_.folder.c_str(), 0700), 0);
  {  // bound and never listened on: what a killed watch leaves behind
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, paths_.socket.c_str(), sizeof address.sun_path - 1);
    // Closing a bound socket does not remove its path, and connecting to it is then refused, which
    // is how a dead watch is told from a live one.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  EXPECT_EQ(AskWatchIn(runtime_, ControlAsk{}, 1).status, ControlCallStatus::kNoWatch);
  Open();
  const int fd = Connect(paths_.socket);
  ASSERT_GE(fd, 0);
  Send(fd, "{\"request\":\"status\"}\n");
  EXPECT_EQ(Serve(Requests(1)).requests.size(), 1u);
  close(fd);
}

TEST_F(ControlSocket, AFileThatIsNoSocketIsLeftAlone) {
  ASSERT_EQ(mkdir(paths_.folder.c_str(), 0700), 0);
  close(open(paths_.socket.c_str(), O_CREAT | O_WRONLY, 0600));
  std::string error;
  EXPECT_EQ(server_.OpenIn(runtime_, &error), ControlOpenStatus::kUnsafe);
  EXPECT_NE(error.find("is not a socket"), std::string::npos) << error;
  // The refusal must not have deleted the file to make room for a socket.
  struct stat info {};
  EXPECT_EQ(lstat(paths_.socket.c_str(), &info), 0);
}

TEST_F(ControlSocket, ALiveWatchIsReportedAndKeepsItsSocket) {
  Open();
  ControlServer second;
  std::string error;
  EXPECT_EQ(second.OpenIn(runtime_, &error), ControlOpenStatus::kAnotherWatch);
  // Both servers belong to this process, so the other watch's pid is our own.
  EXPECT_EQ(second.OtherWatch(), getpid());
  EXPECT_NE(error.find("another pushscan watch (process " + std::to_string(getpid()) + ")"),
            std::string::npos)
      << error;
  // The one that lost must not remove the winner's socket when it closes; the connection below
  // would fail if it did.
  second.Close();
  // The first one still serves, at the same path.
  const int fd = Connect(paths_.socket);
  ASSERT_GE(fd, 0);
  Send(fd, "{\"request\":\"end\"}\n");
  EXPECT_EQ(Serve(Requests(1)).requests.size(), 1u);
  close(fd);
  // Closed, it removes its socket, and the next watch takes over.
  server_.Close();
  struct stat info {};
  EXPECT_NE(lstat(paths_.socket.c_str(), &info), 0);
  // The same object opens again after a failed open and a Close, so neither may leave it unusable.
  EXPECT_EQ(second.OpenIn(runtime_, &error), ControlOpenStatus::kOpened) << error;
}

TEST_F(ControlSocket, AListenerWithoutTheLockIsNotReplaced) {
  ASSERT_EQ(mkdir(paths_.folder.c_str(), 0700), 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, paths_.socket.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // A listener made by hand, without the server's lock, so only the live socket can give it away.
  // The backlog lets a connection complete although nobody accepts it.
  ASSERT_EQ(listen(fd, 4), 0);
  std::string error;
  EXPECT_EQ(server_.OpenIn(runtime_, &error), ControlOpenStatus::kAnotherWatch);
  EXPECT_EQ(server_.OtherWatch(), getpid());
  close(fd);
}

TEST_F(ControlSocket, ALineTooLongOrNeverEndedIsDroppedWithoutHoldingOthersUp) {
  Open();
  const int tooLong = Connect(paths_.socket);
  const int neverEnds = Connect(paths_.socket);
  ASSERT_GE(tooLong, 0);
  ASSERT_GE(neverEnds, 0);
  // Three times the limit and no newline: the server has to give up on length alone, without
  // waiting for an end of line.
  Send(tooLong, std::string(3 * kMaxRequestBytes, 'x'));
  Send(neverEnds, "{\"request\":");
  ControlInput input = Serve(NoteWith("longer than"));
  EXPECT_TRUE(NoteWith("longer than 1024 bytes")(input));
  EXPECT_NE(ReadToEnd(tooLong).find("\"error\":\"the request is longer than 1024 bytes\""),
            std::string::npos);
  // The one still sending does not keep another from being heard.
  const int good = Connect(paths_.socket);
  Send(good, "{\"request\":\"status\"}\n");
  EXPECT_EQ(Serve(Requests(1)).requests.size(), 1u);
  // The request just taken has no deadline, so this one belongs to the line that never ended. Once
  // that peer is dropped the deadline returns to 0, although the good request is still unanswered.
  EXPECT_GT(server_.NextDeadline(), 0);
  // Past its deadline it is told and dropped.
  input = Serve(NoteWith("did not end in time"), 3);
  EXPECT_TRUE(NoteWith("did not end in time")(input));
  EXPECT_NE(ReadToEnd(neverEnds).find("\"ok\":false"), std::string::npos);
  EXPECT_EQ(server_.NextDeadline(), 0);
  for (int fd : {tooLong, neverEnds, good}) close(fd);
}

TEST_F(ControlSocket, ABadLineIsAnsweredAndAGonePeerIsForgotten) {
  Open();
  const int bad = Connect(paths_.socket);
  Send(bad, "{\"request\":\"reboot\"}\n");
  // Served until the note appears, because the reply must have been sent before ReadToEnd blocks
  // this thread.
  Serve(NoteWith("unknown request"));
  EXPECT_NE(ReadToEnd(bad).find("the request is not understood: an unknown request"),
            std::string::npos);
  close(bad);
  // A peer that leaves before its answer: its request is answered into nothing,
  // and the socket does not stay readable over it.
  const int gone = Connect(paths_.socket);
  Send(gone, "{\"request\":\"status\"}\r\n");  // a carriage return is JSON's whitespace
  ControlInput input = Serve(Requests(1));
  ASSERT_EQ(input.requests.size(), 1u);
  close(gone);
  pollfd wait{server_.fd(), POLLIN, 0};
  // The server's one fd also reports its peers, so the hang-up makes it readable. One OnReadable
  // must use that up; otherwise the poll below would return 1 and watch's loop would spin.
  ASSERT_EQ(poll(&wait, 1, 10000), 1);
  server_.OnReadable(Now());
  EXPECT_EQ(poll(&wait, 1, 0), 0);
  EXPECT_FALSE(server_.Answer(input.requests.front().id, ControlAnswer{}, Now()));
}

TEST_F(ControlSocket, APeerThatEndsItsSendingAfterItsLineStillGetsItsAnswer) {
  Open();
  const int fd = Connect(paths_.socket);
  Send(fd, "{\"request\":\"status\"}\n");
  // The server now sees an end of input right after the line. It must not take that for a peer
  // that has gone, since this one still reads.
  shutdown(fd, SHUT_WR);
  ControlInput input = Serve(Requests(1));
  ASSERT_EQ(input.requests.size(), 1u);
  // Its end of sending does not keep the socket readable while watch decides.
  pollfd wait{server_.fd(), POLLIN, 0};
  EXPECT_EQ(poll(&wait, 1, 0), 0);
  ControlAnswer answer;
  answer.watchPid = getpid();
  EXPECT_TRUE(server_.Answer(input.requests.front().id, answer, Now()));
  // An answer without a status is only ok and watch. ReadToEnd returning promptly also relies on
  // the server closing after it has answered.
  EXPECT_EQ(ReadToEnd(fd), "{\"ok\":true,\"watch\":" + std::to_string(getpid()) + "}\n");
  close(fd);
}

TEST_F(ControlSocket, NoFdLeftRestsTheSocketInsteadOfSpinning) {
  Open();
  const int fd = Connect(paths_.socket);
  ASSERT_GE(fd, 0);
  Send(fd, "{\"request\":\"status\"}\n");
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  // dup takes the lowest free number. If that is 9, a soft limit of 9 still allows 0 to 8, so
  // everything already open keeps working and only accepting a new peer fails.
  const int lowest = dup(0);  // the next fd a peer would get
  close(lowest);
  rlimit none = before;
  none.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  const double now = Now();
  const ControlInput input = server_.OnReadable(now);
  // Put back before anything is checked, so that a failing check cannot leave the later tests
  // without fds.
  setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_TRUE(NoteWith("cannot take requests for a second")(input));
  pollfd wait{server_.fd(), POLLIN, 0};
  EXPECT_EQ(poll(&wait, 1, 0), 0);  // the waiting peer does not keep the loop awake
  EXPECT_GE(server_.NextDeadline(), now + 1);
  // The shift of 1.5 s passes the one-second rest without sleeping. The peer has stayed connected
  // all along, so its request is not lost.
  EXPECT_EQ(Serve(Requests(1), 1.5).requests.size(), 1u);  // taken once the rest is over
  close(fd);
}

TEST_F(ControlSocket, MorePeersThanTheLimitAreToldSo) {
  Open();
  int fds[5];
  // The connections complete in the listen backlog before the server accepts any, so all five are
  // waiting when serving starts. None sends a line: it is open connections that are counted, and
  // the last to arrive is turned away.
  for (int& fd : fds) fd = Connect(paths_.socket);
  ControlInput input = Serve(NoteWith("too many requests"));
  EXPECT_TRUE(NoteWith("too many requests at once")(input));
  EXPECT_NE(ReadToEnd(fds[4]).find("too many requests at once"), std::string::npos);
  for (int fd : fds) close(fd);
}

// A child that connects as uid 65534 and reports on its exit status whether
// it met what was expected.
pid_t AskAsNobody(const std::string& path, bool keepFileAccess) {
  const pid_t pid = fork();
  // The parent returns here, as it does when fork fails. The child leaves through _exit on each
  // path, so it never runs the fixture's TearDown, which would delete the folder under the parent.
  // Its exit codes 10 to 15 tell which step went wrong.
  if (pid != 0) return pid;
  if (keepFileAccess) {
    // Effective uid nobody (what SO_PEERCRED tells), file access still root's:
    // the peer reaches the socket, and the watch's own check must refuse it.
    if (seteuid(kNobody) != 0) _exit(10);
    // This has to follow seteuid, which moves the file-access uid along with the effective one.
    // Root is still the real uid, so going back to 0 is permitted.
    setfsuid(0);
    // setfsuid reports no errors, only the previous value; the invalid uid -1 changes nothing and
    // so reads back what is in force.
    if (static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != 0) _exit(11);
  } else if (setgid(kNobody) != 0 || setuid(kNobody) != 0) {
    // The group is given up first, because after setuid the process would no longer have the right
    // to change it.
    _exit(12);
  }
  const int fd = Connect(path);
  if (!keepFileAccess) _exit(fd < 0 && errno == EACCES ? 0 : 13);  // the folder keeps it out
  if (fd < 0) _exit(14);
  const std::string request = "{\"request\":\"status\"}\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    // Refused at once: the answer may already be all there is.
  }
  const std::string answer = ReadToEnd(fd);
  _exit(answer.find("only the same user or root may ask") != std::string::npos ? 0 : 15);
}

TEST_F(ControlSocket, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can ask as another user (uid 65534)";
  Open();
  int status = 0;
  const pid_t outside = AskAsNobody(paths_.socket, false);
  // No serving is needed here: the folder's mode stops this child before it reaches the socket, so
  // it ends by itself.
  ASSERT_EQ(waitpid(outside, &status, 0), outside);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const pid_t inside = AskAsNobody(paths_.socket, true);
  // This child does connect and waits for its answer, so the server has to run before waitpid.
  ControlInput input = Serve(NoteWith("refused"));
  ASSERT_EQ(waitpid(inside, &status, 0), inside);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // A refused peer leaves a note but no request, so watch never gets to decide on it.
  EXPECT_TRUE(input.requests.empty());
  EXPECT_TRUE(NoteWith("refused a request from uid 65534")(input));
  EXPECT_TRUE(NoteWith("only the same user or root may ask")(input));
}

}  // namespace
}  // namespace pushscan::cli
