// The module of the commands that load SANE and the document libraries (scan, doctor): its entry points and where pushscan finds it.
#pragma once

#include <string>
#include <vector>

namespace pushscan::cli {

// The module's file name, installed beside the plug-in.
inline constexpr char kScanModuleFileName[] = "pushscan-scan.so";

// The module's exported entry points (C linkage, argv[0] the subcommand's name).
inline constexpr char kScanModuleVersionSymbol[] = "pushscan_scan_module_version";
inline constexpr char kScanModuleScanSymbol[] = "pushscan_scan_module_scan";
inline constexpr char kScanModuleDoctorSymbol[] = "pushscan_scan_module_doctor";

// Where pushscan looks for the module, in order: installed beside the plug-in
// (BIN/../lib/pushscan/), then beside the program (the build tree).
std::vector<std::string> ScanModulePaths();

// Runs the module's command entry (kScanModuleScanSymbol or kScanModuleDoctorSymbol)
// with argc/argv; a module that is missing, does not load or is of another
// version is said on stderr under "pushscan NAME:" and gives kExitFailure.
int RunScanModuleCommand(const char* symbol, int argc, char** argv);

}  // namespace pushscan::cli
