// The scanning module's entry points: pushscan scan and pushscan doctor, behind plain C symbols.
#include "host/commands.h"
#include "pushscan_config.h"

extern "C" {

__attribute__((visibility("default"))) const char* pushscan_scan_module_version() {
  return pushscan::kVersion;
}

__attribute__((visibility("default"))) int pushscan_scan_module_scan(int argc, char** argv) {
  return pushscan::cli::RunScan(argc, argv);
}

__attribute__((visibility("default"))) int pushscan_scan_module_doctor(int argc, char** argv) {
  return pushscan::cli::RunDoctor(argc, argv);
}

}  // extern "C"
