// A stand-in desktop for the notification test: a notification server, a file manager and the
// open portal on the session bus, each call one line on stdout; SIGUSR1 closes the last notice.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Plays the desktop side of a notification exchange on the session bus, in one thread. main reads
// the options into gOptions, blocks the two signals it handles, registers each object before
// asking for its bus name, logs "ready" and enters Serve, which runs the handlers from the vtables
// and watches for signals. Notify gives out ids from gLastId and can at once play the user's click
// or dismissal, as the --then option says; SIGUSR1 closes the latest id later. SIGTERM ends the
// loop and main cleans up.
struct Options {
  std::string then = "none";  // after Notify: open, default, show-folder, close or none
  bool actions = true;        // GetCapabilities names "actions"
  bool fileManager = false;
  bool portal = false;
  const char* dump = nullptr;  // image-data's pixels written there as a PPM
};

// Filled in by ParseOptions before the bus is opened and only read after that.
Options gOptions;
// Null until main sets it to stdout, so Log must not be called before then.
std::FILE* gLog = nullptr;
// Raised before use, so the first notification gets id 1; 0 means none has arrived yet.
std::uint32_t gLastId = 0;

void Log(const std::string& line) {
  std::fprintf(gLog, "%s\n", line.c_str());
  // Output to a pipe is held back in a buffer; flushing lets a waiting reader see each line at
  // once.
  std::fflush(gLog);
}

// Asks the bus for the process behind the message's sender. The result stays 0 if the bus cannot
// tell, and the unref accepts the null creds of that case.
long SenderPid(sd_bus_message* message) {
  sd_bus_creds* creds = nullptr;
  pid_t pid = 0;
  if (sd_bus_get_name_creds(sd_bus_message_get_bus(message), sd_bus_message_get_sender(message),
                            SD_BUS_CREDS_PID, &creds) >= 0) {
    sd_bus_creds_get_pid(creds, &pid);
  }
  sd_bus_creds_unref(creds);
  return pid;
}

// The strings of an "as" as one text, each followed by '|'.
int ReadStrings(sd_bus_message* message, std::string* out) {
  char** strings = nullptr;
  int r = sd_bus_message_read_strv(message, &strings);
  // Each string belongs to the caller and is freed once copied, then the array itself. Two entries
  // "a" and "b" come out as "a|b|".
  for (char** s = strings; r >= 0 && s != nullptr && *s != nullptr; ++s) {
    *out += std::string(*s) + "|";
    std::free(*s);
  }
  std::free(static_cast<void*>(strings));
  return r;
}

// Writes the pixels as three bytes each. PPM rows have no padding, so the bytes between width * 3
// and stride are dropped: width 2 with stride 8 writes 6 bytes and skips 2.
void DumpPicture(int width, int height, int stride, const void* data, size_t size) {
  std::FILE* out = std::fopen(gOptions.dump, "wb");
  if (out == nullptr) return;
  std::fprintf(out, "P6\n%d %d\n255\n", width, height);
  const auto* bytes = static_cast<const unsigned char*>(data);
  // A row is written only if its full stride lies within size, so short data ends the picture
  // early instead of being read past its end.
  for (int y = 0; y < height && static_cast<size_t>(y + 1) * stride <= size; ++y)
    std::fwrite(bytes + static_cast<size_t>(y) * stride, 1, static_cast<size_t>(width) * 3, out);
  std::fclose(out);
}

// "image-data=W,H,STRIDE,ALPHA,BITS,CHANNELS,BYTES;" and "image-path=URI;", others by name.
int ReadHints(sd_bus_message* message, std::string* out) {
  int r = sd_bus_message_enter_container(message, 'a', "{sv}");
  // Entering the next entry gives 0 at the end of the array, which ends the loop without an error;
  // a negative result ends it too and is returned.
  while (r >= 0 && (r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
    const char* key = nullptr;
    r = sd_bus_message_read(message, "s", &key);
    std::string name = key != nullptr ? key : "";
    if (r >= 0 && name == "image-data") {
      int w, h, stride, alpha, bits, channels;
      const void* data = nullptr;
      size_t size = 0;
      // The picture is a struct inside a variant, so two containers are entered here and two are
      // left after the pixel array, the inner one first.
      r = sd_bus_message_enter_container(message, 'v', "(iiibiiay)");
      if (r >= 0) r = sd_bus_message_enter_container(message, 'r', "iiibiiay");
      if (r >= 0)
        r = sd_bus_message_read(message, "iiibii", &w, &h, &stride, &alpha, &bits, &channels);
      // data points into the message and is not a copy, so it is used before the handler returns.
      if (r >= 0) r = sd_bus_message_read_array(message, 'y', &data, &size);
      if (r >= 0) r = sd_bus_message_exit_container(message);
      if (r >= 0) r = sd_bus_message_exit_container(message);
      if (r >= 0 && gOptions.dump != nullptr) DumpPicture(w, h, stride, data, size);
      char text[160];
      std::snprintf(text, sizeof text, "image-data=%d,%d,%d,%d,%d,%d,%zu;", w, h, stride, alpha,
                    bits, channels, size);
      *out += text;
    } else if (r >= 0 && name == "image-path") {
      const char* path = nullptr;
      r = sd_bus_message_read(message, "v", "s", &path);
      *out += "image-path=" + std::string(path != nullptr ? path : "") + ";";
    } else if (r >= 0) {
      // An unknown value still has to be passed over, since sd-bus refuses to leave a container
      // with unread content.
      r = sd_bus_message_skip(message, "v");
      *out += name + ";";
    }
    if (r >= 0) r = sd_bus_message_exit_container(message);
  }
  if (r >= 0) r = sd_bus_message_exit_container(message);
  return r;
}

// The reason follows the desktop notification specification: 2 for dismissed by the user, 3 for
// closed by a CloseNotification call.
int EmitClosed(sd_bus* bus, std::uint32_t id, std::uint32_t reason) {
  return sd_bus_emit_signal(bus, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                            "NotificationClosed", "uu", id, reason);
}

int Notify(sd_bus_message* message, void*, sd_bus_error*) {
  const char *app, *icon, *summary, *body;
  std::uint32_t replaces;
  std::string actions, hints;
  // The arguments have to be read in the order of the signature in kNotifications. The timeout at
  // the end is left unread.
  int r = sd_bus_message_read(message, "susss", &app, &replaces, &icon, &summary, &body);
  if (r >= 0) r = ReadStrings(message, &actions);
  if (r >= 0) r = ReadHints(message, &hints);
  if (r < 0) return r;
  // A new id is given even when the caller asks to replace an earlier notification.
  std::uint32_t id = ++gLastId;
  Log("notify id=" + std::to_string(id) + " pid=" + std::to_string(SenderPid(message)) +
      " actions=" + actions + " hints=" + hints + " summary=" + summary + " body=" + body);
  // The reply goes out before any signal, so the caller receives the id before a signal that
  // mentions it.
  r = sd_bus_reply_method_return(message, "u", id);
  sd_bus* bus = sd_bus_message_get_bus(message);
  const std::string& then = gOptions.then;
  // The three actions are sent under their own names and followed by a close: with "default" the
  // first notification gives ActionInvoked(1, "default"), then NotificationClosed(1, 2). With
  // "close" there is no action, and with other values no signal.
  if (r >= 0 && (then == "open" || then == "default" || then == "show-folder")) {
    r = sd_bus_emit_signal(bus, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                           "ActionInvoked", "us", id, then.c_str());
    if (r >= 0) r = EmitClosed(bus, id, 2);
  } else if (r >= 0 && then == "close") {
    r = EmitClosed(bus, id, 2);
  }
  return r;
}

// The number before the strings is the array's length and must match how many follow.
int GetCapabilities(sd_bus_message* message, void*, sd_bus_error*) {
  if (gOptions.actions)
    return sd_bus_reply_method_return(message, "as", 3, "actions", "body", "body-markup");
  return sd_bus_reply_method_return(message, "as", 1, "body");
}

int CloseNotification(sd_bus_message* message, void*, sd_bus_error*) {
  std::uint32_t id = 0;
  int r = sd_bus_message_read(message, "u", &id);
  if (r < 0) return r;
  Log("close id=" + std::to_string(id));
  // Replies first, then announces the closing; the id is not compared with those given out.
  r = sd_bus_reply_method_return(message, "");
  return r >= 0 ? EmitClosed(sd_bus_message_get_bus(message), id, 3) : r;
}

int GetServerInformation(sd_bus_message* message, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(message, "ssss", "standin", "test", "1", "1.2");
}

int ShowItems(sd_bus_message* message, void*, sd_bus_error*) {
  std::string uris;
  const char* startup = nullptr;
  int r = ReadStrings(message, &uris);
  if (r >= 0) r = sd_bus_message_read(message, "s", &startup);
  if (r < 0) return r;
  Log("showitems uris=" + uris + " startup=" + startup);
  return sd_bus_reply_method_return(message, "");
}

// OpenFile and OpenDirectory: the descriptor's path, then the Response on the request named by
// the caller's handle_token.
int PortalOpen(sd_bus_message* message, void*, sd_bus_error*) {
  // token starts as an empty string, so the request path can still be put together when the
  // options have no handle_token.
  const char *parent = nullptr, *key = nullptr, *token = "";
  int fd = -1;
  // The descriptor belongs to the message and is not closed here.
  int r = sd_bus_message_read(message, "sh", &parent, &fd);
  if (r >= 0) r = sd_bus_message_enter_container(message, 'a', "{sv}");
  while (r >= 0 && (r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
    r = sd_bus_message_read(message, "s", &key);
    if (r >= 0 && std::strcmp(key, "handle_token") == 0) {
      r = sd_bus_message_read(message, "v", "s", &token);
    } else if (r >= 0) {
      r = sd_bus_message_skip(message, "v");
    }
    if (r >= 0) r = sd_bus_message_exit_container(message);
  }
  if (r < 0) return r;
  char path[4096] = "";
  // The caller sends an open descriptor instead of a name, so the path is recovered from the link
  // in /proc. readlink adds no terminator, hence the byte kept free; on failure the path becomes
  // empty.
  ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  path[length > 0 ? length : 0] = '\0';
  Log("portal method=" + std::string(sd_bus_message_get_member(message)) + " path=" + path);
  // Builds the request path the caller can work out beforehand: the leading colon of the sender's
  // unique name is dropped and dots become underscores, so ":1.42" with token "t" ends in
  // "1_42/t".
  std::string sender = sd_bus_message_get_sender(message) + 1;
  for (char& c : sender) c = c == '.' ? '_' : c;
  std::string request = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
  r = sd_bus_reply_method_return(message, "o", request.c_str());
  if (r >= 0) {
    // Sent after the reply that carries the same path. The response code is 0, success, and the
    // final 0 is the entry count of an empty result dictionary.
    r = sd_bus_emit_signal(sd_bus_message_get_bus(message), request.c_str(),
                           "org.freedesktop.portal.Request", "Response", "ua{sv}", 0u, 0);
  }
  return r;
}

// The signatures here must agree with what the handlers read and reply.
const sd_bus_vtable kNotifications[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", Notify, 0),
    SD_BUS_METHOD("GetCapabilities", "", "as", GetCapabilities, 0),
    SD_BUS_METHOD("CloseNotification", "u", "", CloseNotification, 0),
    SD_BUS_METHOD("GetServerInformation", "", "ssss", GetServerInformation, 0),
    SD_BUS_SIGNAL("ActionInvoked", "us", 0),
    SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
    SD_BUS_VTABLE_END};

const sd_bus_vtable kFileManager[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_METHOD("ShowItems", "ass", "", ShowItems, 0), SD_BUS_VTABLE_END};

// Both methods share one handler; its log line names the method that was called.
const sd_bus_vtable kOpenUri[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_METHOD("OpenFile", "sha{sv}", "o", PortalOpen, 0),
    SD_BUS_METHOD("OpenDirectory", "sha{sv}", "o", PortalOpen, 0), SD_BUS_VTABLE_END};

// An option that needs a value is refused when it comes last. The word after --then is not
// checked, so an unknown one acts like "none".
bool ParseOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--then" && i + 1 < argc)
      gOptions.then = argv[++i];
    else if (arg == "--no-actions")
      gOptions.actions = false;
    else if (arg == "--file-manager")
      gOptions.fileManager = true;
    else if (arg == "--portal")
      gOptions.portal = true;
    else if (arg == "--dump" && i + 1 < argc)
      gOptions.dump = argv[++i];
    else
      return false;
  }
  return true;
}

int Serve(sd_bus* bus, int signals) {
  for (;;) {
    // A positive result means there may be more to handle, so the bus is drained before signals
    // are read and the loop sleeps.
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    if (r > 0) continue;
    signalfd_siginfo info{};
    // The descriptor does not block: with no signal waiting the read fails and control goes on to
    // poll.
    if (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (info.ssi_signo != SIGUSR1) return 0;
      Log("closing id=" + std::to_string(gLastId));
      EmitClosed(bus, gLastId, 2);
      continue;
    }
    // The events are asked for anew each round because they depend on the state of the connection,
    // such as output still waiting to be sent.
    pollfd waits[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                       {signals, POLLIN, 0}};
    poll(waits, 2, -1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!ParseOptions(argc, argv)) {
    std::fprintf(stderr,
                 "usage: notification_standin [--then ACTION] [--no-actions] "
                 "[--file-manager] [--portal] [--dump PPM]\n");
    return 2;
  }
  gLog = stdout;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGTERM);
  // Signals must be blocked before they can be taken from the descriptor; otherwise their default
  // action would end the process.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int signals = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  sd_bus* bus = nullptr;
  if (signals < 0 || sd_bus_open_user(&bus) < 0) return 1;
  sd_bus_slot* slots[3] = {};
  int r = sd_bus_add_object_vtable(bus, &slots[0], "/org/freedesktop/Notifications",
                                   "org.freedesktop.Notifications", kNotifications, nullptr);
  // With no flags the request fails if another process owns the name, so a running notification
  // server makes this program exit with 1.
  if (r >= 0) r = sd_bus_request_name(bus, "org.freedesktop.Notifications", 0);
  if (r >= 0 && gOptions.fileManager) {
    r = sd_bus_add_object_vtable(bus, &slots[1], "/org/freedesktop/FileManager1",
                                 "org.freedesktop.FileManager1", kFileManager, nullptr);
    if (r >= 0) r = sd_bus_request_name(bus, "org.freedesktop.FileManager1", 0);
  }
  if (r >= 0 && gOptions.portal) {
    r = sd_bus_add_object_vtable(bus, &slots[2], "/org/freedesktop/portal/desktop",
                                 "org.freedesktop.portal.OpenURI", kOpenUri, nullptr);
    if (r >= 0) r = sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0);
  }
  if (r < 0) return 1;
  // Logged once all wanted names are owned, so a reader that waits for this line can start its
  // calls.
  Log("ready");
  int code = Serve(bus, signals);
  // Slots of services that were not asked for are still null, which the unref accepts.
  for (sd_bus_slot* slot : slots) sd_bus_slot_unref(slot);
  // Flushes first, so replies and signals still queued are sent before the connection closes.
  sd_bus_flush_close_unref(bus);
  close(signals);
  return code;
}
