// The actions of a saved scan's notification: xdg-open, the desktop portal, FileManager1.ShowItems.
#include "host/scan_command/notification_actions.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

extern char** environ;

namespace pushscan::cli {
namespace {

constexpr std::uint64_t kActionCallUsec = 25'000'000;     // a file manager may be started for it
constexpr std::uint64_t kPortalAnswerUsec = 120'000'000;  // the portal may ask which program

std::uint64_t MonotonicUsec() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Starts xdg-open TARGET in a session of its own, with no signal blocked; it
// is not waited for, as some handlers stay until their window closes. False
// when there is no xdg-open to start.
bool StartXdgOpen(const std::string& target) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = -1;
  int started = posix_spawnp(&pid, "xdg-open", nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  return started == 0;
}

int OnPortalResponse(sd_bus_message*, void* userdata, sd_bus_error*) {
  *static_cast<bool*>(userdata) = true;
  return 0;
}

// The portal's request object for token: the caller's unique name without
// its ':' and with '_' for '.', as the portal names it.
std::string PortalRequestPath(sd_bus* bus, const std::string& token) {
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus, &unique) < 0 || unique == nullptr) return "";
  std::string sender = unique[0] == ':' ? unique + 1 : unique;
  for (char& c : sender) c = c == '.' ? '_' : c;
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

// OpenURI.OpenFile or OpenDirectory on file, handed over as a descriptor;
// waits (bounded) for the portal's answer, which it drops if the caller left.
void PortalOpen(sd_bus* bus, const char* method, const std::string& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const std::string token = "pushscan" + std::to_string(getpid());
  const std::string request = PortalRequestPath(bus, token);
  bool answered = false;
  sd_bus_slot* slot = nullptr;
  if (!request.empty()) {
    sd_bus_match_signal(bus, &slot, "org.freedesktop.portal.Desktop", request.c_str(),
                        "org.freedesktop.portal.Request", "Response", OnPortalResponse, &answered);
  }
  sd_bus_error error{};
  sd_bus_message* reply = nullptr;
  int called =
      sd_bus_call_method(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.OpenURI", method, &error, &reply, "sha{sv}", "",
                         fd, 1, "handle_token", "s", token.c_str());
  close(fd);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  if (called >= 0 && slot != nullptr) ProcessBusUntil(bus, &answered, kPortalAnswerUsec);
  sd_bus_slot_unref(slot);
}

}  // namespace

bool ProcessBusUntil(sd_bus* bus, const bool* done, std::uint64_t usec) {
  const std::uint64_t deadline = MonotonicUsec() + usec;
  while (!*done) {
    int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) return false;  // the bus is gone: the session ended
    if (processed > 0) continue;
    const std::uint64_t at = MonotonicUsec();
    if (at >= deadline) return false;
    int waited = sd_bus_wait(bus, deadline - at);
    if (waited < 0 && waited != -EINTR) return false;
  }
  return true;
}

std::string FileUri(const std::string& absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : absolutePath) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

void OpenWithDefaultHandler(sd_bus* bus, const std::string& file) {
  if (!StartXdgOpen(file)) PortalOpen(bus, "OpenFile", file);
}

void ShowInFolder(sd_bus* bus, const std::string& file) {
  const std::string uri = FileUri(file);
  sd_bus_error error{};
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  int shown = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.FileManager1",
                                             "/org/freedesktop/FileManager1",
                                             "org.freedesktop.FileManager1", "ShowItems");
  if (shown >= 0) shown = sd_bus_message_append(call, "ass", 1, uri.c_str(), "");
  if (shown >= 0) shown = sd_bus_call(bus, call, kActionCallUsec, &error, &reply);
  sd_bus_message_unref(call);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  if (shown >= 0) return;
  if (!StartXdgOpen(FolderOf(file))) PortalOpen(bus, "OpenDirectory", file);
}

}  // namespace pushscan::cli
