// The actions of a saved scan's notification: open the file, show it in its folder.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>

namespace pushscan::cli {

// Dispatches bus's messages until *done (set by a callback), usec have
// passed, or the bus is gone. True when *done.
bool ProcessBusUntil(sd_bus* bus, const bool* done, std::uint64_t usec);

// file:// and the absolute path, every byte but unreserved ones and '/' percent-encoded.
std::string FileUri(const std::string& absolutePath);

// Opens file with the desktop's default handler: xdg-open FILE, in a session
// of its own and not waited for; where there is no xdg-open, the desktop
// portal's OpenURI.OpenFile on bus.
void OpenWithDefaultHandler(sd_bus* bus, const std::string& file);

// Shows file selected in a file manager: org.freedesktop.FileManager1.ShowItems
// on bus; where no file manager answers, xdg-open on its folder, or the
// portal's OpenURI.OpenDirectory.
void ShowInFolder(sd_bus* bus, const std::string& file);

}  // namespace pushscan::cli
