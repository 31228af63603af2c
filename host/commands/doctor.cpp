// pushscan doctor: checks the path from a press to a saved scan and says what to fix.
#include <cstdio>
#include <string>

#include "host/cli/json_writer.h"
#include "host/cli/printable.h"
#include "host/commands.h"
#include "host/device/interfaces.h"
#include "host/doctor/checks.h"
#include "host/doctor/gather.h"

namespace pushscan::cli {
namespace {

constexpr char kDoctorBody[] =
    R"(Checks, one line each, what a press needs to become a saved scan, and says
how to fix what is wrong:
  device      the @MODEL@ is attached, and its locationID
  permission  you may use its device node (the udev rule is installed and
              its uaccess ACL names you)
  interface   no other program holds its interface 0 (named when /proc
              shows it; pushscan watch itself is fine)
  sane        SANE sees a scanner at libusb:BBB:DDD, and which backend
  action      ~/.config/pushscan/on-scan, when there, is executable
  unit        the user unit pushscan.service is installed and enabled

  --json      one JSON object: ok, and checks, an array of objects with the
              fields check, state (ok, problem or skipped), text, fix
  -h, --help  show this text

Status 0 when every check is fine, 1 when one is not.
)";

constexpr option kDoctorOptions[] = {{"json", no_argument, nullptr, 'j'}, kHelpOption, {}};

const char* StateName(CheckState state) {
  return state == CheckState::kOk ? "ok" : state == CheckState::kProblem ? "problem" : "skipped";
}

bool PrintFindings(const CommandHelp& help, const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& finding : findings) {
    char head[32];
    std::snprintf(head, sizeof head, "%-8s %-10s ", StateName(finding.state), finding.check);
    // Process names, SANE's names and paths come from outside; JSON escapes them itself.
    out += head + Printable(finding.text) + "\n";
    if (!finding.fix.empty()) out += std::string(20, ' ') + "fix: " + Printable(finding.fix) + "\n";
  }
  return WriteOut(help, out);
}

bool PrintFindingsJson(const CommandHelp& help, const std::vector<Finding>& findings, bool ok) {
  Json checks = Json::array();
  for (const Finding& finding : findings) {
    Json item;
    item["check"] = finding.check;
    item["state"] = StateName(finding.state);
    item["text"] = JsonText(finding.text);
    item["fix"] = JsonText(finding.fix);
    checks.push_back(std::move(item));
  }
  Json out;
  out["ok"] = ok;
  out["checks"] = std::move(checks);
  return PrintJson(help, out);
}

}  // namespace

int RunDoctor(int argc, char** argv) {
  const std::string body = FillSettings(kDoctorBody);
  const CommandHelp help = {"doctor", "pushscan doctor [--json]", body.c_str()};
  bool json = false;
  OptionReader reader(argc, argv, kDoctorOptions, help);
  while (reader.Next()) json = true;  // --json is the only option
  if (reader.Stopped()) return reader.ExitCode();
  if (!reader.Operands().empty()) {
    return UsageError(help, std::string("unexpected argument '") + reader.Operands().front() + "'");
  }
  DoctorFacts facts;
  GatherDoctorFacts(&facts);
  std::vector<Finding> findings = JudgeSetup(facts);
  bool ok = true;
  for (const Finding& finding : findings) ok = ok && finding.state != CheckState::kProblem;
  bool printed = json ? PrintFindingsJson(help, findings, ok) : PrintFindings(help, findings);
  return ok && printed ? kExitOk : kExitFailure;
}

}  // namespace pushscan::cli
