// pushscan doctor's judgement on a table of set-ups: which check finds the problem, and the fix it names.
#include <gtest/gtest.h>

#include <string>

#include "host/doctor/checks.h"

namespace pushscan::cli {
namespace {

// Everything in order: the device attached and usable, SANE sees it, the unit enabled.
DoctorFacts AllGood() {
  // The starting point for the tests below: each one changes only the facts it is about. A fact
  // that a check needs in order to pass has to be set here, or unrelated rows begin to report a
  // second problem.
  DoctorFacts f;
  f.model = "KR6350";
  f.attached = 1;
  f.location = 0x01300000;
  f.haveAddress = true;
  f.bus = 1;
  // Bus 1 and address 5 are repeated in the node path and in the "libusb:001:005" end of the SANE
  // name below. Change them together, or the sane check no longer finds the device among the
  // names.
  f.address = 5;
  f.node = "/dev/bus/usb/001/005";
  f.nodeUsable = true;
  f.udevRule = "/usr/lib/udev/rules.d/70-pushscan-kr6350.rules";
  f.userAcl = true;
  f.access = DeviceAccess::kOk;
  // The first name carries no USB address, so the sane check has to pick the second by its bus and
  // address and not by its place in the list.
  f.saneNames = {"test:0", "vendorbackend:libusb:001:005"};
  f.actionPath = "/home/u/.config/pushscan/on-scan";
  f.unitPath = "/usr/lib/systemd/user/pushscan.service";
  f.unitEnabled = true;
  f.watchRunning = true;
  return f;
}

// One row of the table: a single change to the good facts, and what the judgement must then say.
struct Arrangement {
  const char* name;
  // A plain function pointer, so a row's lambda can capture nothing and has to spell out each
  // value it sets.
  void (*change)(DoctorFacts*);
  const char* failing;  // the one check with a problem; null when none
  const char* words;    // in that check's text or fix (or, when all is well, the sane check's text)
};

// A row with a null check name still changes facts, but to another arrangement that must pass. Its
// words are then looked for in the sane check, which shows which scanner was chosen.
const Arrangement kSetUps[] = {
    {"all good", [](DoctorFacts*) {}, nullptr,
     "vendorbackend:libusb:001:005 (backend vendorbackend)"},
    {"device missing",
     [](DoctorFacts* f) {
       // The address goes together with the count: without exactly one device there is no bus and
       // address to look for among the SANE names.
       f->attached = 0;
       f->haveAddress = false;
     },
     "device", "no KR6350 is attached"},
    {"two devices",
     [](DoctorFacts* f) {
       f->attached = 2;
       f->haveAddress = false;
     },
     "device", "unplug all but one"},
    {"another model of the maker beside it",
     [](DoctorFacts* f) { f->attachment = "another model of the maker is attached"; }, "device",
     "another model of the maker is attached; the plug-in watches nothing"},
    {"node without permission, no rule",
     [](DoctorFacts* f) {
       // All four facts change together here. The missing rule decides the fix: with no rule path
       // the user is told to install one, while the next row keeps the path and is told to log in.
       f->nodeUsable = false;
       f->udevRule.clear();
       f->userAcl = false;
       f->access = DeviceAccess::kNoPermission;
     },
     "permission",
     "install pushscan's udev rule (70-pushscan-kr6350.rules) into /etc/udev/rules.d"},
    {"node without permission, rule but no ACL",
     [](DoctorFacts* f) {
       // Access stays kOk from the good facts, so the problem has to come from the node and ACL
       // facts alone.
       f->nodeUsable = false;
       f->userAcl = false;
     },
     "permission", "log in at this computer"},
    {"interface held by a scanner program",
     [](DoctorFacts* f) {
       f->access = DeviceAccess::kBusy;
       f->holder = "process 42 (scanner_standin)";
     },
     "interface", "held by process 42 (scanner_standin)"},
    {"interface held, holder unseen", [](DoctorFacts* f) { f->access = DeviceAccess::kBusy; },
     "interface", "held by another program"},
    {"SANE sees nothing", [](DoctorFacts* f) { f->saneNames.clear(); }, "sane",
     "SANE sees no scanner at libusb:001:005 (it sees no scanner at all)"},
    {"SANE sees another address",
     [](DoctorFacts* f) {
       // Near misses on purpose: 0050 begins with the digits 005, and 002:005 has the right
       // address on the wrong bus. A plain substring search or a comparison of the address alone
       // would take one of them.
       f->saneNames = {"b:libusb:001:0050", "b:libusb:002:005"};
     },
     "sane", "only b:libusb:001:0050, b:libusb:002:005"},
    {"action not executable", [](DoctorFacts* f) { f->actionExists = f->actionIsFile = true; },
     "action", "chmod +x /home/u/.config/pushscan/on-scan"},
    {"action a folder", [](DoctorFacts* f) { f->actionExists = true; }, "action", "is not a file"},
    {"unit missing", [](DoctorFacts* f) { f->unitPath.clear(); }, "unit", "not installed"},
    {"SANE sees one scanner elsewhere: auto takes it",
     [](DoctorFacts* f) { f->saneNames = {"test:0"}; }, nullptr, "which a press's profile takes"},
    {"a profile names a scanner SANE sees",
     [](DoctorFacts* f) {
       // Neither name is at the device's address, and there are two of them. The row passes
       // because the profile names test:1, which is in the list.
       f->saneNames = {"test:0", "test:1"};
       f->profileDevices = {{"document", "test:1", "u.toml:4:10"}};
     },
     nullptr, "the scanner of each profile (test:1)"},
    {"a profile names a scanner SANE does not see",
     [](DoctorFacts* f) {
       // The attached device is still in the SANE list, yet the check must fail: a match for the
       // device does not excuse a profile that names an unseen scanner.
       f->profileDevices = {{"photo", "net:h:x:y", "u.toml:9:10"}};
     },
     "sane", "SANE sees no scanner net:h:x:y (profile photo, u.toml:9:10)"},
    {"a settings file with a bad value",
     [](DoctorFacts* f) { f->settingsError = "u.toml:2:14: resolution: 0 is not from 1 to 19200"; },
     "settings", "u.toml:2:14: resolution"},
    {"a profile's OCR has its data",
     [](DoctorFacts* f) {
       // The last field lists the languages whose data is missing; empty means that both deu and
       // eng are there.
       f->profileOcr = {{"document", "deu+eng", "u.toml:3:7", {}}};
     },
     nullptr, "vendorbackend:libusb:001:005"},
    {"a profile's OCR language without its data",
     [](DoctorFacts* f) {
       f->ocrDataDir = "/usr/share/tesseract-ocr/5/tessdata";
       // Only the second profile lacks data, so the fix must name letters and not document. The
       // language chi_sim becomes chi-sim in the package name.
       f->profileOcr = {{"document", "eng", "u.toml:3:7", {}},
                        {"letters", "chi_sim+eng", "u.toml:8:7", {"chi_sim"}}};
     },
     "ocr", "install tesseract-ocr-chi-sim, or set ocr in [profile.letters]"},
    {"OCR asked for without its engine",
     [](DoctorFacts* f) {
       // No language is listed as missing, so the problem comes from the engine alone.
       f->ocrEngine = false;
       f->profileOcr = {{"document", "eng", "u.toml:3:7", {}}};
     },
     "ocr", "libtesseract cannot be loaded"},
    {"unit enabled, watch not running", [](DoctorFacts* f) { f->watchRunning = false; }, "unit",
     "journalctl --user -u pushscan"},
    {"unit not enabled", [](DoctorFacts* f) { f->unitEnabled = false; }, "unit",
     "systemctl --user enable --now pushscan"},
};

TEST(JudgeSetup, EachSetUpFailsInItsOwnCheckWithItsFix) {
  for (const Arrangement& setUp : kSetUps) {
    DoctorFacts facts = AllGood();
    // The facts are built anew for each row, so no change carries over to the next.
    setUp.change(&facts);
    for (const Finding& finding : JudgeSetup(facts)) {
      bool expected = setUp.failing != nullptr && std::string(finding.check) == setUp.failing;
      // Compared in both directions: the named check must be a problem, and a problem in another
      // check fails the row too.
      EXPECT_EQ(finding.state == CheckState::kProblem, expected)
          << setUp.name << ": " << finding.check << ": " << finding.text;
      bool named =
          std::string(finding.check) == (setUp.failing != nullptr ? setUp.failing : "sane");
      if (named) {
        // Text and fix are joined, so a row's words may stand in either one.
        EXPECT_NE((finding.text + " " + finding.fix).find(setUp.words), std::string::npos)
            << setUp.name << ": " << finding.text << " / " << finding.fix;
      }
      if (finding.state == CheckState::kProblem) {
        EXPECT_FALSE(finding.fix.empty()) << setUp.name;
      }
    }
  }
}

TEST(JudgeSetup, TheWatchingServiceHoldingTheInterfaceIsNoProblem) {
  DoctorFacts facts = AllGood();
  facts.access = DeviceAccess::kBusy;
  facts.holder = "process 7 (pushscan)";
  facts.holderIsWatch = true;
  // Index 2 is the interface finding, so the order of the findings matters to these tests. The
  // same kBusy without holderIsWatch is a problem in the table above.
  EXPECT_EQ(JudgeSetup(facts)[2].state, CheckState::kOk);
}

// Doctor names the watch and how to let another scanning program in.
TEST(JudgeSetup, TheWatchHoldingTheInterfaceIsNamedWithHowToRelease) {
  // A known pid is written out, with the unit added when it is one. Pid 0 means unknown, and the
  // holder's own text is used instead, which gives the nested "process 7 (pushscan)".
  const struct {
    pid_t pid;
    bool unit;
    const char* named;
  } rows[] = {{7, true, "pushscan watch (process 7, the user unit)"},
              {7, false, "pushscan watch (process 7)"},
              {0, false, "pushscan watch (process 7 (pushscan))"}};
  for (const auto& row : rows) {
    DoctorFacts facts = AllGood();
    facts.access = DeviceAccess::kBusy;
    facts.holder = "process 7 (pushscan)";
    facts.holderIsWatch = true;
    facts.watchPid = row.pid;
    facts.watchIsUnit = row.unit;
    const Finding found = JudgeSetup(facts)[2];
    EXPECT_EQ(found.state, CheckState::kOk) << row.named;
    EXPECT_EQ(found.text, std::string("interface 0 is held by ") + row.named +
                              ", which hands it to the action on a press");
    // The state is kOk and the fix is still filled in: here it is advice, not a repair.
    EXPECT_NE(found.fix.find("pushscan release -- COMMAND, or pushscan release --for SECONDS"),
              std::string::npos)
        << found.fix;
  }
}

TEST(JudgeSetup, ChecksOfAMissingDeviceAreSkippedNotFailed) {
  DoctorFacts facts = AllGood();
  // The node and access facts stay good, so the skips must follow from the missing device.
  facts.attached = 0;
  facts.haveAddress = false;
  std::vector<Finding> findings = JudgeSetup(facts);
  for (int check : {1, 2, 3})
    EXPECT_EQ(findings[check].state, CheckState::kSkipped) << findings[check].check;
}

}  // namespace
}  // namespace pushscan::cli
