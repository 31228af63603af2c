// pushscan doctor's judgement: each check turns the gathered facts into a finding and its fix.
#include "host/doctor/checks.h"

#include <cstdio>
#include <optional>

#include "host/device/permission_advice.h"
#include "host/device/sane_usb_name.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

// Judges facts gathered beforehand and words the result for the user. JudgeSetup hands the same
// DoctorFacts to eight checks, which do not see each other's findings, so each repeats the guards
// it needs. Within a check, the tests run from the most basic condition to the most specific, and
// the first that fails decides the finding; later tests may rely on the earlier ones. A check
// whose subject is absent reports itself as skipped, which keeps one cause, such as an unplugged
// device, from showing up as several problems.
Finding Ok(const char* check, std::string text) {
  return {check, CheckState::kOk, std::move(text), ""};
}
Finding Problem(const char* check, std::string text, std::string fix) {
  return {check, CheckState::kProblem, std::move(text), std::move(fix)};
}
Finding Skipped(const char* check, std::string text) {
  return {check, CheckState::kSkipped, std::move(text), ""};
}

std::string LocationText(std::int32_t location) {
  char text[16];
  // The cast makes the sign bit print as a plain hex digit. Eight digits are always written:
  // 1048576 gives "0x00100000", which with its terminator takes 11 of the 16 bytes.
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(location));
  return text;
}

Finding CheckDevice(const DoctorFacts& f) {
  // This comes first because a count of 0 means nothing when the USB devices could not be listed.
  if (!f.usbReachable)
    return Problem("device", "the system's USB devices cannot be listed",
                   "check that /dev/bus/usb and /sys/bus/usb are there (inside a container, pass "
                   "the USB devices in)");
  if (f.attached == 0) {
    return Problem("device", "no " + f.model + " is attached",
                   "plug it in and switch it on; `pushscan list` shows what is attached");
  }
  if (f.attached > 1) {
    return Problem(
        "device",
        std::to_string(f.attached) + " " + f.model + " devices are attached; pushscan watches one",
        "unplug all but one");
  }
  if (!f.attachment.empty()) {
    // The plug-in's own rule: with another device of the maker beside it, it watches nothing.
    return Problem("device", f.attachment + "; the plug-in watches nothing while it is so",
                   "unplug the other device (`pushscan list` shows what is attached)");
  }
  // Past the tests above exactly one device is attached, so location refers to it. A missing
  // address only shortens the text and is no problem here.
  std::string where = "the " + f.model + " is attached at locationID " + LocationText(f.location);
  if (f.haveAddress)
    where += " (USB bus " + std::to_string(f.bus) + ", device " + std::to_string(f.address) + ")";
  return Ok("device", where);
}

Finding CheckPermission(const DoctorFacts& f) {
  // With no device or several, CheckDevice already reports the problem, and node would not stand
  // for one certain device.
  if (f.attached != 1 || !f.haveAddress) return Skipped("permission", "no device to check");
  // Either sign is enough: the node cannot be opened for reading and writing, or the probe of the
  // interface was refused.
  bool denied = !f.nodeUsable || f.access == DeviceAccess::kNoPermission;
  std::string rule =
      f.udevRule.empty() ? "no udev rule of pushscan is installed" : "udev rule " + f.udevRule;
  if (!denied) {
    // The bracket opened before the rule is closed in both branches, after the uaccess remark or
    // directly.
    return Ok("permission", "you may use " + f.node + " (" + rule +
                                (f.userAcl ? "; uaccess gave you access)" : ")"));
  }
  // The missing rule is tested first, so the two wordings with "although" appear only when a rule
  // is installed. They differ in whether the ACL names the user, the same two facts PermissionFix
  // gets for its advice.
  const std::string text = f.udevRule.empty() ? "you may not use " + f.node + ": " + rule
                           : f.userAcl ? "you may not use " + f.node + " although its ACL names you"
                                       : "you may not use " + f.node + " although " + f.udevRule +
                                             " is installed: its ACL does not name you";
  return Problem("permission", text, PermissionFix(f.udevRule, f.userAcl));
}

// The watching service holds the device by design; another scanning program asks it to let go.
Finding WatchHolds(const DoctorFacts& f) {
  // Without a known pid the holder's own description is used. With watchPid 42 and watchIsUnit
  // set, the text is "pushscan watch (process 42, the user unit)".
  const std::string watch = f.watchPid <= 0
                                ? "pushscan watch (" + f.holder + ")"
                                : "pushscan watch (process " + std::to_string(f.watchPid) +
                                      (f.watchIsUnit ? ", the user unit)" : ")");
  Finding found = Ok(
      "interface", "interface 0 is held by " + watch + ", which hands it to the action on a press");
  // This finding stays kOk and yet carries a fix, so a reader of findings must go by the state and
  // not by whether fix is empty.
  found.fix =
      "to use another scanning program meanwhile: pushscan release -- COMMAND, or "
      "pushscan release --for SECONDS";
  return found;
}

Finding CheckInterface(const DoctorFacts& f) {
  // Unlike the permission check this needs no address: the access value alone decides.
  if (f.attached != 1) return Skipped("interface", "no device to check");
  switch (f.access) {
    case DeviceAccess::kOk: return Ok("interface", "interface 0 is free");
    case DeviceAccess::kBusy:
      // A busy interface is a problem only when the holder is not the watching service.
      if (f.holderIsWatch) return WatchHolds(f);
      return Problem("interface",
                     "interface 0 is held by " + (f.holder.empty() ? "another program" : f.holder),
                     "end that program (a scanner program left running, or a second pushscan "
                     "watch), then try again");
    // Skipped, as CheckPermission counts this same access value as a denial.
    case DeviceAccess::kNoPermission:
      return Skipped("interface", "cannot be checked without permission");
    // One device was counted earlier, so its absence at the probe means that it went away in
    // between.
    case DeviceAccess::kNotAttached:
      return Problem("interface", "the device left while it was checked", "plug it in again");
    // Leaves the switch for the general finding below it.
    case DeviceAccess::kFailed: break;
  }
  return Problem("interface", "interface 0 could not be claimed",
                 "plug the device in again; `pushscan watch` says more");
}

bool Seen(const DoctorFacts& f, const std::string& device) {
  // The whole name must match, unlike the search by address in CheckSane, which compares only the
  // end.
  for (const std::string& seen : f.saneNames)
    if (seen == device) return true;
  return false;
}

// A profile that names its scanner: SANE must see that one, wherever it is.
std::optional<Finding> CheckNamedDevices(const DoctorFacts& f) {
  std::string named;
  for (const DoctorFacts::ProfileDevice& p : f.profileDevices) {
    // "auto" names no scanner; CheckSane looks for those by the device's address.
    if (p.device == "auto") continue;
    // The first profile whose scanner is missing ends the check, so later ones are not reported
    // until it is mended.
    if (!Seen(f, p.device)) {
      return Problem(
          "sane",
          "SANE sees no scanner " + p.device + " (profile " + p.profile + ", " + p.origin + ")",
          "set device in [profile." + p.profile + "] to a name `scanimage -L` lists");
    }
    named += (named.empty() ? "" : ", ") + p.device;
  }
  // No result means that no profile names a scanner, which differs from a good finding: CheckSane
  // then goes on to the search for "auto".
  if (named.empty()) return std::nullopt;
  return Ok("sane", "SANE sees the scanner of each profile (" + named + ")");
}

bool AnyAutoProfile(const DoctorFacts& f) {
  for (const DoctorFacts::ProfileDevice& p : f.profileDevices)
    if (p.device == "auto") return true;
  // An empty list counts as "auto", so the attached device is still looked for when no profile is
  // listed.
  return f.profileDevices.empty();
}

Finding CheckSane(const DoctorFacts& f) {
  if (!f.saneListed)
    return Problem("sane", "SANE could not be asked for its scanners", "check `scanimage -L`");
  std::optional<Finding> named = CheckNamedDevices(f);
  // A missing named scanner is reported at once. A good result is final only if no profile uses
  // "auto"; otherwise it is dropped and the search below decides.
  if (named && (named->state == CheckState::kProblem || !AnyAutoProfile(f))) return *named;
  if (f.attached != 1 || !f.haveAddress) return Skipped("sane", "no device to look for");
  std::string name = SaneUsbName(static_cast<unsigned>(f.bus), static_cast<unsigned>(f.address));
  if (!f.saneListed)
    return Problem("sane", "SANE could not be asked for its scanners", "check `scanimage -L`");
  for (const std::string& seen : f.saneNames) {
    // Compares the end of each name, after a length test that keeps the subtraction from wrapping.
    // Bus 1 and address 2 give "libusb:001:002", 14 characters; "xyz:libusb:001:002" has 18, so
    // the comparison starts at 4 and matches. The part before the first colon, "xyz", is shown as
    // the backend.
    if (seen.size() >= name.size() &&
        seen.compare(seen.size() - name.size(), name.size(), name) == 0) {
      return Ok("sane", "SANE sees the scanner as " + seen + " (backend " +
                            seen.substr(0, seen.find(':')) + ")");
    }
  }
  // "auto" takes the only scanner SANE sees when none is at the device's address.
  if (f.saneNames.size() == 1)
    return Ok("sane",
              "SANE sees one scanner, " + f.saneNames[0] + ", which a press's profile takes");
  // A single name has returned above, so the list is empty here or holds at least two names.
  std::string seen = f.saneNames.empty() ? "no scanner at all" : "only ";
  for (std::size_t i = 0; i < f.saneNames.size(); ++i) seen += (i ? ", " : "") + f.saneNames[i];
  return Problem("sane", "SANE sees no scanner at " + name + " (it sees " + seen + ")",
                 "install the SANE backend for the " + f.model +
                     " (its driver package), then check `scanimage -L`");
}

Finding CheckAction(const DoctorFacts& f) {
  // A missing script is a normal set-up, since a press then has a default command.
  if (!f.actionExists)
    return Ok("action",
              "no " + f.actionPath + ": a press runs `pushscan scan --notify --profile-for-press`");
  // Tested before the executable bit, because a folder usually has that bit too and would pass as
  // a script.
  if (!f.actionIsFile) {
    return Problem("action", f.actionPath + " is not a file",
                   "remove it, or put your action script there");
  }
  if (!f.actionExecutable) {
    return Problem("action",
                   f.actionPath +
                       " is not executable, so a press runs `pushscan scan --notify "
                       "--profile-for-press` instead",
                   "chmod +x " + f.actionPath + " (or remove it to keep the default)");
  }
  return Ok("action", "a press runs " + f.actionPath);
}

Finding CheckSettings(const DoctorFacts& f) {
  // An error wins over the list of files: some may have been read well before the one that failed.
  if (!f.settingsError.empty()) {
    return Problem("settings", f.settingsError,
                   "mend that line; `pushscan config --check FILE` checks the file again");
  }
  if (f.settingsFiles.empty())
    return Ok("settings", "no settings file: a press scans with the built-in profile");
  std::string files;
  for (const std::string& file : f.settingsFiles) files += (files.empty() ? "" : ", ") + file;
  return Ok("settings", "the settings in " + files + " are well formed");
}

Finding CheckUnit(const DoctorFacts& f) {
  // The three tests follow the order of setting up: installed, enabled, running. Only the first
  // step still missing is reported, as the later fixes need the earlier ones.
  if (f.unitPath.empty()) {
    return Problem(
        "unit", "the user unit pushscan.service is not installed",
        "install pushscan's package, or copy pushscan.service into ~/.config/systemd/user");
  }
  // Reported even while a watch runs, since one started by hand does not make the unit enabled.
  if (!f.unitEnabled) {
    return Problem("unit", "the user unit " + f.unitPath + " is not enabled",
                   "systemctl --user enable --now pushscan");
  }
  // Enabled but no watch: it stopped (no device at login, a fault) and the button is dead.
  if (!f.watchRunning) {
    return Problem("unit",
                   "the user unit " + f.unitPath + " is enabled but pushscan watch is not running",
                   "systemctl --user restart pushscan (journalctl --user -u pushscan says why it "
                   "stopped)");
  }
  return Ok("unit", "the user unit " + f.unitPath + " is enabled and pushscan watch runs");
}

std::string Joined(const std::vector<std::string>& parts, const std::string& with) {
  std::string joined;
  // The separator goes in only once something has been joined, so one part stands alone and no
  // parts give an empty text.
  for (const std::string& part : parts) joined += (joined.empty() ? "" : with) + part;
  return joined;
}

// Debian's package of a language's data: tesseract-ocr-chi-sim for chi_sim.
std::string OcrDataPackage(std::string language) {
  // The language is taken by value, so the caller's code, which the finding's text also shows,
  // keeps its underscore.
  for (char& c : language) c = c == '_' ? '-' : c;
  return "tesseract-ocr-" + language;
}

// A profile that asks for OCR: the engine must load and each language's data be there.
Finding CheckOcr(const DoctorFacts& f) {
  // Besides skipping the check, this guards the front() below, which needs at least one entry. It
  // also keeps ocrEngine from being judged when it was not looked at.
  if (f.profileOcr.empty()) return Skipped("ocr", "no button's profile asks for OCR");
  const DoctorFacts::ProfileOcr& first = f.profileOcr.front();
  // Without the engine no profile's OCR can work, so the first one serves as the example and the
  // language data is not examined.
  if (!f.ocrEngine) {
    return Problem("ocr",
                   "profile " + first.profile + " asks for OCR (" + first.origin +
                       ") but libtesseract cannot be loaded, so its scans fail",
                   "install libtesseract (Debian's libtesseract5)");
  }
  std::vector<std::string> read;
  for (const DoctorFacts::ProfileOcr& p : f.profileOcr) {
    // Stops at the first profile that lacks data but names all its missing languages. For "deu"
    // and "chi_sim" the fix lists "tesseract-ocr-deu tesseract-ocr-chi-sim", separated by spaces
    // as an install command takes them.
    if (!p.missing.empty()) {
      std::vector<std::string> packages;
      for (const std::string& language : p.missing) packages.push_back(OcrDataPackage(language));
      return Problem("ocr",
                     "profile " + p.profile + " asks for OCR in " + p.language + " (" + p.origin +
                         ") but " + f.ocrDataDir + " has no data for " + Joined(p.missing, ", ") +
                         ", so its scans fail",
                     "install " + Joined(packages, " ") + ", or set ocr in [profile." + p.profile +
                         "] to a language installed");
    }
    read.push_back(p.language + " (profile " + p.profile + ")");
  }
  return Ok("ocr", "OCR has its data for " + Joined(read, ", "));
}

}  // namespace

std::vector<Finding> JudgeSetup(const DoctorFacts& facts) {
  // The order of this list is the order of the findings returned. A skipped check keeps its place,
  // so the result always has eight entries.
  return {CheckDevice(facts), CheckPermission(facts), CheckInterface(facts), CheckSane(facts),
          CheckAction(facts), CheckUnit(facts),       CheckSettings(facts),  CheckOcr(facts)};
}

}  // namespace pushscan::cli
