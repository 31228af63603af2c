// The umockdev ioctl handler of an emulated device node: a UMockdevIoctlBase subclass.
#include "emulator/src/usbdevfs_handler.h"

namespace {

// Registers a GObject subclass of UMockdevIoctlBase whose handle_ioctl slot forwards each ioctl to
// a UrbServer. NewUsbdevfsHandler creates the instance with a null server and then fills it in, so
// the handler can serve ioctls only once that function has returned.
struct UsbdevfsHandler {
  // Must stay the first member: GObject uses one address for the instance and its parent.
  UMockdevIoctlBase parent;
  pushscan::emulator::UrbServer* server;
};

struct UsbdevfsHandlerClass {
  UMockdevIoctlBaseClass parent;
};

GType UsbdevfsHandlerType();

gboolean HandleIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client) {
  auto* self = G_TYPE_CHECK_INSTANCE_CAST(base, UsbdevfsHandlerType(), UsbdevfsHandler);
  self->server->HandleIoctl(client);
  return TRUE;
}

void ClassInit(gpointer klass, gpointer) {
  static_cast<UsbdevfsHandlerClass*>(klass)->parent.handle_ioctl = HandleIoctl;
}

void InstanceInit(GTypeInstance* instance, gpointer) {
  reinterpret_cast<UsbdevfsHandler*>(instance)->server = nullptr;
}

GType UsbdevfsHandlerType() {
  // The static initializer runs once, even under concurrent first calls; GObject refuses to
  // register the same type name twice.
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(UsbdevfsHandlerClass);
    info.class_init = ClassInit;
    info.instance_size = sizeof(UsbdevfsHandler);
    info.instance_init = InstanceInit;
    return g_type_register_static(UMOCKDEV_TYPE_IOCTL_BASE, "PushscanUsbdevfsHandler", &info,
                                  static_cast<GTypeFlags>(0));
  }();
  return type;
}

}  // namespace

namespace pushscan::emulator {

UMockdevIoctlBase* NewUsbdevfsHandler(UrbServer* server) {
  auto* handler = static_cast<UsbdevfsHandler*>(g_object_new(UsbdevfsHandlerType(), nullptr));
  handler->server = server;
  return &handler->parent;
}

}  // namespace pushscan::emulator
