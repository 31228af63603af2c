// The notification waiter: a forked child that calls Notify with actions and serves ActionInvoked.
#include "host/scan_command/notification_waiter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "host/scan_command/notification_actions.h"
#include "host/scan_command/notify.h"

namespace pushscan::cli {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr std::uint64_t kCallTimeoutUsec = 3'000'000;
constexpr int kDefaultWaitSeconds = 600;
// pushscan scan waits this long at most for the waiter's word that the
// notification is shown: its connection and two calls of kCallTimeoutUsec.
constexpr int kShownWaitMs = 10'000;

[[maybe_unused]] constexpr int kLeakExitStatus = 23;  // LeakSanitizer's own

struct Waiting {
  std::uint32_t id = 0;
  std::string action;  // the key of the action clicked
  bool closed = false;
  bool done = false;
};

int OnActionInvoked(sd_bus_message* message, void* userdata, sd_bus_error*) {
  auto* waiting = static_cast<Waiting*>(userdata);
  std::uint32_t id = 0;
  const char* key = nullptr;
  if (sd_bus_message_read(message, "us", &id, &key) >= 0 && id == waiting->id && !waiting->done) {
    waiting->action = key != nullptr ? key : "";
    waiting->done = true;
  }
  return 0;
}

int OnNotificationClosed(sd_bus_message* message, void* userdata, sd_bus_error*) {
  auto* waiting = static_cast<Waiting*>(userdata);
  std::uint32_t id = 0, reason = 0;
  if (sd_bus_message_read(message, "uu", &id, &reason) >= 0 && id == waiting->id) {
    waiting->closed = true;
    waiting->done = true;
  }
  return 0;
}

// The waiter keeps nothing of the scan: its stdio goes to /dev/null (a reader
// of the scan's output sees the end when the scan ends), every other
// descriptor but report's is closed (the device, the lock, the files), and
// signals are back at their defaults, so that ending the scan's process
// group ends it too. report becomes descriptor 3.
void LeaveTheScan(int report) {
  if (report != 3) dup2(report, 3);      // first: a scan started without stdio may have it below 3
  int null = open("/dev/null", O_RDWR);  // no O_CLOEXEC: it is xdg-open's stdio too
  for (int fd = 0; fd < 3; ++fd) {
    if (null < 0 || (null != fd && dup2(null, fd) < 0)) close(fd);
  }
  if (close_range(4, ~0U, 0) != 0) {
    for (long fd = 4, end = sysconf(_SC_OPEN_MAX); fd < end && fd < 65536; ++fd)
      close(static_cast<int>(fd));
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGCHLD}) std::signal(signo, SIG_DFL);
  std::signal(SIGPIPE, SIG_IGN);
}

bool ServerOffersActions(sd_bus* bus) {
  sd_bus_error error{};
  sd_bus_message* reply = nullptr;
  bool offers = false;
  if (sd_bus_call_method(bus, kService, kPath, kService, "GetCapabilities", &error, &reply, "") >=
      0) {
    char** capabilities = nullptr;
    if (sd_bus_message_read_strv(reply, &capabilities) >= 0 && capabilities != nullptr) {
      for (char** capability = capabilities; *capability != nullptr; ++capability) {
        offers = offers || std::strcmp(*capability, "actions") == 0;
        std::free(*capability);
      }
      std::free(static_cast<void*>(capabilities));
    }
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return offers;
}

// The picture: image-data (iiibiiay) from the thumbnail, else image-path.
int AppendHints(sd_bus_message* call, const SavedScanNotice& notice) {
  int r = sd_bus_message_open_container(call, 'a', "{sv}");
  if (r >= 0 && !notice.thumbnailRgb.empty()) {
    r = sd_bus_message_open_container(call, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(call, "s", "image-data");
    if (r >= 0) r = sd_bus_message_open_container(call, 'v', "(iiibiiay)");
    if (r >= 0) r = sd_bus_message_open_container(call, 'r', "iiibiiay");
    if (r >= 0) {
      r = sd_bus_message_append(call, "iiibii", notice.thumbnailWidth, notice.thumbnailHeight,
                                notice.thumbnailWidth * 3, 0, 8, 3);
    }
    if (r >= 0) {
      r = sd_bus_message_append_array(call, 'y', notice.thumbnailRgb.data(),
                                      notice.thumbnailRgb.size());
    }
    for (int level = 0; level < 3 && r >= 0; ++level) r = sd_bus_message_close_container(call);
  } else if (r >= 0 && !notice.imagePath.empty()) {
    r = sd_bus_message_append(call, "{sv}", "image-path", "s", FileUri(notice.imagePath).c_str());
  }
  return r >= 0 ? sd_bus_message_close_container(call) : r;
}

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout).
std::uint32_t SendNotify(sd_bus* bus, const SavedScanNotice& notice, bool actions) {
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error{};
  const std::string body = NotificationBodyText(notice.body);
  int r = sd_bus_message_new_method_call(bus, &call, kService, kPath, kService, "Notify");
  if (r >= 0) {
    r = sd_bus_message_append(call, "susss", "pushscan", 0u, "scanner", notice.summary.c_str(),
                              body.c_str());
  }
  if (r >= 0 && actions) {
    r = sd_bus_message_append(call, "as", 6, "default", "Open", "open", "Open", "show-folder",
                              "Show in folder");
  } else if (r >= 0) {
    r = sd_bus_message_append(call, "as", 0);
  }
  if (r >= 0) r = AppendHints(call, notice);
  if (r >= 0) r = sd_bus_message_append(call, "i", -1);
  if (r >= 0) r = sd_bus_call(bus, call, kCallTimeoutUsec, &error, &reply);
  std::uint32_t id = 0;
  if (r >= 0 && sd_bus_message_read(reply, "u", &id) < 0) id = 0;
  sd_bus_message_unref(call);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return id;
}

void CloseNotification(sd_bus* bus, std::uint32_t id) {
  sd_bus_error error{};
  sd_bus_call_method(bus, kService, kPath, kService, "CloseNotification", &error, nullptr, "u", id);
  sd_bus_error_free(&error);
}

void Act(sd_bus* bus, const Waiting& waiting, const SavedScanNotice& notice) {
  if (waiting.action == "default" || waiting.action == "open") {
    OpenWithDefaultHandler(bus, notice.file);
  } else if (waiting.action == "show-folder") {
    ShowInFolder(bus, notice.file);
  }
}

// The signals are subscribed to before Notify is called, so that not even a
// click at once is missed; sd-bus keeps them until the id is known.
void Serve(sd_bus* bus, const SavedScanNotice& notice, int report) {
  Waiting waiting;
  sd_bus_slot* invoked = nullptr;
  sd_bus_slot* closed = nullptr;
  bool subscribed = sd_bus_match_signal(bus, &invoked, kService, kPath, kService, "ActionInvoked",
                                        OnActionInvoked, &waiting) >= 0 &&
                    sd_bus_match_signal(bus, &closed, kService, kPath, kService,
                                        "NotificationClosed", OnNotificationClosed, &waiting) >= 0;
  const bool actions = subscribed && ServerOffersActions(bus);
  waiting.id = SendNotify(bus, notice, actions);
  ssize_t said = write(report, "1", 1);
  (void)said;
  close(report);
  if (waiting.id != 0 && actions) {
    const std::uint64_t bound = static_cast<std::uint64_t>(NotificationWaitSeconds()) * 1'000'000;
    bool answered = ProcessBusUntil(bus, &waiting.done, bound);
    if (!answered && sd_bus_is_open(bus) > 0) CloseNotification(bus, waiting.id);
    if (answered && !waiting.closed) Act(bus, waiting, notice);
  }
  sd_bus_slot_unref(invoked);
  sd_bus_slot_unref(closed);
}

// The waiter's whole life, in the child. It leaves through _exit: what the
// scan registered to run at exit is the scan's own.
[[noreturn]] void RunWaiter(const SavedScanNotice& notice, int report) {
  LeaveTheScan(report);
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) >= 0) {
    sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
    Serve(bus, notice, 3);
  }
  sd_bus_flush_close_unref(bus);
#if defined(__SANITIZE_ADDRESS__)
  // _exit skips LeakSanitizer's check at exit, so the waiter asks for it
  // itself; a leak is its exit status, as it would be at exit.
  if (__lsan_do_recoverable_leak_check() != 0) _exit(kLeakExitStatus);
#endif
  _exit(0);
}

}  // namespace

int NotificationWaitSeconds() {
  const char* text = std::getenv("PUSHSCAN_NOTIFY_WAIT_SECONDS");
  if (text == nullptr || *text < '0' || *text > '9') return kDefaultWaitSeconds;
  char* end = nullptr;
  errno = 0;
  long seconds = std::strtol(text, &end, 10);
  bool whole = errno == 0 && *end == '\0' && seconds >= 1 && seconds <= 24L * 3600;
  return whole ? static_cast<int>(seconds) : kDefaultWaitSeconds;
}

void StartNotificationWaiter(const SavedScanNotice& notice) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return;
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    RunWaiter(notice, report[1]);
  }
  close(report[1]);
  if (pid > 0) {
    pollfd shown{report[0], POLLIN, 0};
    while (poll(&shown, 1, kShownWaitMs) < 0 && errno == EINTR) {
    }
  }
  close(report[0]);
}

}  // namespace pushscan::cli
