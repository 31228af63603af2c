// pushscan doctor's judgement: what was found on this computer, and the plain findings with their fixes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "usb/device_probe.h"

namespace pushscan::cli {

// Everything pushscan doctor looks at, gathered first (GatherDoctorFacts) and
// judged afterwards, so the judgement is tested on set-ups made up in a table.
struct DoctorFacts {
  std::string model;          // the model name this build supports
  bool usbReachable = true;   // the system's USB could be listed
  int attached = 0;           // supported devices attached
  std::string attachment;     // AttachmentProblem's words: why the plug-in would watch nothing
  std::int32_t location = 0;  // of the one attached
  bool haveAddress = false;   // bus and address known
  int bus = 0;
  int address = 0;
  std::string node;         // /dev/bus/usb/BBB/DDD
  bool nodeUsable = false;  // this user may open it for reading and writing
  std::string udevRule;     // the installed rule's path; empty when none is installed
  bool userAcl = false;     // the node's ACL names this user (what uaccess gives)
  DeviceAccess access = DeviceAccess::kFailed;  // claiming interface 0 now
  std::string holder;          // who has the node open: "process 42 (scanimage)", or empty
  bool holderIsWatch = false;  // the holder is pushscan itself (the watching service)
  pid_t watchPid = 0;          // holderIsWatch: that watch's process
  bool watchIsUnit = false;    // holderIsWatch: it runs as the user unit (pushscan.service)
  bool saneListed = true;      // SANE could be asked
  std::vector<std::string> saneNames;
  std::string actionPath;  // ~/.config/pushscan/on-scan
  bool actionExists = false;
  bool actionIsFile = false;
  bool actionExecutable = false;
  std::string unitPath;  // the installed pushscan.service; empty when none is
  bool unitEnabled = false;
  bool watchRunning =
      false;  // a pushscan watch of this user runs (whether it holds the device or not)
  std::vector<std::string> settingsFiles;  // the settings files read, in order
  std::string settingsError;               // "FILE:LINE:COLUMN: ..." when one cannot be used
  // The device each profile the buttons start names ("auto" or a SANE name).
  struct ProfileDevice {
    std::string profile;
    std::string device;
    std::string origin;  // where the value came from
  };
  std::vector<ProfileDevice> profileDevices;
  // The OCR each profile the buttons start asks for; missing: those of its
  // languages whose data is not installed.
  struct ProfileOcr {
    std::string profile;
    std::string language;  // "eng", "deu+eng"
    std::string origin;
    std::vector<std::string> missing;
  };
  std::vector<ProfileOcr> profileOcr;
  bool ocrEngine = true;   // libtesseract loads (looked at only when a profile asks for OCR)
  std::string ocrDataDir;  // where the language data is looked for
};

enum class CheckState { kOk, kProblem, kSkipped };

struct Finding {
  const char*
      check;  // "device", "permission", "interface", "sane", "action", "unit", "settings", "ocr"
  CheckState state;
  std::string text;  // what was found, in plain words
  std::string fix;   // what to do; empty when nothing is to be done
};

// One finding per check, in the order above.
std::vector<Finding> JudgeSetup(const DoctorFacts& facts);

}  // namespace pushscan::cli
