// Desktop notifications over the session bus (org.freedesktop.Notifications), via sd-bus.
#include "host/scan_command/notify.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "host/scan_command/notification_waiter.h"

namespace pushscan::cli {
namespace {

constexpr std::uint64_t kCallTimeoutUsec = 3'000'000;

// True when a session bus can be there: its address is set, or the usual socket exists.
bool SessionBusNamed() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && *runtime == '/' &&
         access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

// The path made absolute, for the opener and the file URI; as it is when that fails.
std::string AbsolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool IsPicture(const std::string& path) {
  std::size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == "png" || ext == "jpg" || ext == "jpeg";
}

}  // namespace

std::string NotificationBodyText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

void NotifyDesktop(const std::string& summary, const std::string& body) {
  if (!SessionBusNamed()) return;
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return;
  sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
  sd_bus_error error{};  // SD_BUS_ERROR_NULL is a C compound literal, which clang refuses in C++
  sd_bus_message* reply = nullptr;
  std::string text = NotificationBodyText(body);
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
  sd_bus_call_method(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                     "org.freedesktop.Notifications", "Notify", &error, &reply, "susssasa{sv}i",
                     "pushscan", 0u, "scanner", summary.c_str(), text.c_str(), 0, 0, -1);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
}

}  // namespace pushscan::cli

namespace pushscan::cli {

void NotifySaved(const std::string& summary, const std::string& body,
                 const scan::ScanResult& result) {
  if (!SessionBusNamed() || result.files.empty()) return;
  SavedScanNotice notice;
  notice.summary = summary;
  notice.body = body;
  notice.file = AbsolutePath(result.files.front());
  if (result.thumbnailWidth > 0 && result.thumbnailHeight > 0 &&
      result.thumbnailRgb.size() ==
          static_cast<std::size_t>(result.thumbnailWidth) * result.thumbnailHeight * 3) {
    notice.thumbnailRgb = result.thumbnailRgb;
    notice.thumbnailWidth = result.thumbnailWidth;
    notice.thumbnailHeight = result.thumbnailHeight;
  } else if (IsPicture(notice.file)) {
    notice.imagePath = notice.file;
  }
  StartNotificationWaiter(notice);
}

}  // namespace pushscan::cli
