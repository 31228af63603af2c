// The umockdev ioctl handler of an emulated device node; it passes every ioctl to a UrbServer.
#pragma once

#include <umockdev.h>

#include "emulator/src/urb_server.h"

namespace pushscan::emulator {

// A new handler (one reference, released with g_object_unref) that serves the
// node's ioctls through server; server must outlive it.
UMockdevIoctlBase* NewUsbdevfsHandler(UrbServer* server);

}  // namespace pushscan::emulator
