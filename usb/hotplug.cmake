# Hot-plug events through libusb for the host (included by usb/CMakeLists.txt).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(HOTPLUG_LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
add_library(pushscan_usb_hotplug STATIC ${CMAKE_CURRENT_LIST_DIR}/src/hotplug.cpp)
target_link_libraries(pushscan_usb_hotplug PUBLIC pushscan_config PRIVATE PkgConfig::HOTPLUG_LIBUSB Threads::Threads)
# MakeLocationId lives with the USB link.
target_link_libraries(pushscan_usb_hotplug PUBLIC pushscan_usb)
pushscan_warnings(pushscan_usb_hotplug)
