# Hot-plug events through libusb for the host (included by usb/CMakeLists.txt).
add_library(pushscan_usb_hotplug STATIC ${CMAKE_CURRENT_LIST_DIR}/src/hotplug.cpp)
# MakeLocationId lives with the USB link; the context is the libusb backend's.
target_link_libraries(pushscan_usb_hotplug PUBLIC pushscan_config pushscan_usb pushscan_usb_libusb
  PRIVATE PkgConfig::LIBUSB Threads::Threads)
pushscan_warnings(pushscan_usb_hotplug)
