// A scanning module of another pushscan version, for the loader's refusal: its commands must never run.
#include <cstdlib>

extern "C" {

__attribute__((visibility("default"))) const char* pushscan_scan_module_version() {
  return "0.0.0-other";
}

__attribute__((visibility("default"))) int pushscan_scan_module_scan(int, char**) { std::abort(); }

__attribute__((visibility("default"))) int pushscan_scan_module_doctor(int, char**) {
  std::abort();
}

}  // extern "C"
