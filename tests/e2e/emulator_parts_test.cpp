// The emulator's pure parts: its options, its timeline and the descriptors it shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/src/device_description.h"
#include "emulator/src/options.h"
#include "emulator/src/timeline.h"
#include "tests/support/emulator_args.h"

namespace pushscan::emulator {
namespace {

// Checks how argument lists become EmulatorOptions, how those options become a sorted list of
// timed actions, and which descriptors, paths and device record a DeviceDescription yields. The
// option tests parse into a new options object per case, because repeated options add up, and look
// for a part of the error text when a line is refused. The timeline test fills the options
// directly, so it does not depend on parsing. The descriptor test decodes the hex text and walks
// it by the lengths it contains.
TEST(EmulatorOptions, AcceptedLines) {
  EmulatorOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--press-at",
                     "1.5",
                     "--press-at",
                     "3",
                     "--request-at",
                     "0.2",
                     "--press-every",
                     "2",
                     "--unplug-at",
                     "4",
                     "--replug-at",
                     "5",
                     "--duration",
                     "9",
                     "--second-device",
                     "--other-model",
                     "--interactive",
                     "--answer",
                     "ng:DeviceBusy",
                     "--",
                     "cmd",
                     "--x",
                     "y"},
                    &o, &error))
      << error;
  // Repeated options collect in the order given, and a press without a code gets button 1.
  EXPECT_EQ(o.pressAt, (std::vector<ScriptedPress>{{1.5, 1}, {3, 1}}));
  EXPECT_EQ(o.requestAt, (std::vector<double>{0.2}));
  EXPECT_EQ(o.pressEvery, 2);
  EXPECT_EQ(*o.unplugAt, 4);
  EXPECT_EQ(*o.replugAt, 5);
  EXPECT_EQ(*o.duration, 9);
  EXPECT_TRUE(o.secondDevice && o.otherModel && o.interactive);
  EXPECT_EQ(o.answer, AnswerKind::kRefuse);
  EXPECT_EQ(o.refuseDetail, "DeviceBusy");
  // Everything after "--" belongs to the command, options of its own included.
  EXPECT_EQ(o.command, (std::vector<std::string>{"cmd", "--x", "y"}));
}

TEST(EmulatorOptions, Answers) {
  struct Case {
    const char* text;
    AnswerKind kind;
    const char* detail;
  };
  // An empty detail after the colon means the same as no colon: "ng:" and "ng" both refuse with no
  // detail.
  for (const Case& c : {Case{"ok", AnswerKind::kAccept, ""}, Case{"ng", AnswerKind::kRefuse, ""},
                        Case{"ng:", AnswerKind::kRefuse, ""},
                        Case{"ng:WarmUpError", AnswerKind::kRefuse, "WarmUpError"},
                        Case{"noise-before", AnswerKind::kNoiseBefore, ""},
                        Case{"no-declaration", AnswerKind::kNoDeclaration, ""},
                        Case{"wrong-root", AnswerKind::kWrongRoot, ""}}) {
    EmulatorOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"--answer", c.text}, &o, &error)) << c.text << ": " << error;
    EXPECT_EQ(o.answer, c.kind) << c.text;
    EXPECT_EQ(o.refuseDetail, c.detail) << c.text;
  }
}

TEST(EmulatorOptions, PressButtonCodes) {
  struct Case {
    const char* text;
    ScriptedPress press;
  };
  // Codes run from 1 to 255, in decimal or with a 0x or 0X prefix. A leading zero does not mean
  // octal: "010" is 10, not 8.
  for (const Case& c :
       {Case{"2", {2, 1}}, Case{"2.5:7", {2.5, 7}}, Case{"0:255", {0, 255}},
        Case{"1:0x1f", {1, 0x1f}}, Case{"1:0XFF", {1, 0xff}}, Case{"1:010", {1, 10}}}) {
    EmulatorOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"--press-at", c.text}, &o, &error)) << c.text << ": " << error;
    ASSERT_EQ(o.pressAt.size(), 1u) << c.text;
    EXPECT_EQ(o.pressAt[0], c.press) << c.text;
  }
  // A code of 0 would be no press at all (byte 4 of 0 is an idle packet).
  for (const char* text : {"2:0", "2:256", "2:", ":3", "2:x", "2:0x", "2:-1", "2:1:2", "2:0x100",
                           "2: 5", "2:+5", "-1:5"}) {
    EmulatorOptions o;
    std::string error;
    // 256 and 0x100 are the same value, one past the largest code. strtol alone would skip the
    // blank in "2: 5" and take the sign in "2:+5", so the code's text needs a stricter check than
    // that.
    EXPECT_FALSE(Parse({"--press-at", text}, &o, &error)) << text;
    EXPECT_NE(error.find("--press-at takes S or S:CODE"), std::string::npos)
        << text << ": " << error;
  }
}

TEST(EmulatorOptions, RefusedLines) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // a part of the error
  };
  // strtod reads "nan" and "inf" as numbers, so they need a refusal of their own. Replugging at
  // the very time of unplugging is refused too: it must come later.
  const std::vector<Case> cases = {
      {{"--press-at"}, "--press-at takes"},
      {{"--press-at", "-1"}, "--press-at takes"},
      {{"--press-at", "1s"}, "--press-at takes"},
      {{"--press-at", "nan"}, "--press-at takes"},
      {{"--duration", "inf"}, "--duration needs"},
      {{"--press-every", "0"}, "above 0"},
      {{"--answer", "maybe"}, "--answer takes"},
      {{"--answer", "ng:<x>"}, "--answer takes"},
      {{"--answer"}, "--answer takes"},
      {{"--replug-at", "3"}, "needs --unplug-at"},
      {{"--unplug-at", "3", "--replug-at", "3"}, "after --unplug-at"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"cmd"}, "unknown option cmd"},
      {{"--"}, "no command"},
  };
  for (const Case& c : cases) {
    EmulatorOptions o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, &o, &error)) << c.args.front();
    EXPECT_NE(error.find(c.message), std::string::npos) << c.args.front() << ": " << error;
  }
}

TEST(EmulatorTimeline, TimeOrderWithTiesInActionOrder) {
  EmulatorOptions o;
  // The later press comes first here, so the list must be sorted by time, and button 9 has to move
  // to the front together with its press.
  o.pressAt = {{5, 1}, {1, 9}};
  o.requestAt = {1};
  o.unplugAt = 5;
  o.replugAt = 6;
  o.duration = 5;
  o.pressEvery = 2;  // periodic presses are not listed
  std::vector<TimedAction> t = BuildTimeline(o);
  std::vector<std::pair<double, DeviceAction>> got;
  for (const TimedAction& a : t) got.emplace_back(a.at, a.action);
  // At 5 the order is press, unplug, stop; at 1 the press precedes the request. The stop at 5 does
  // not cut off the replug at 6, and the periodic presses that would fall at 2 and 4 are absent.
  std::vector<std::pair<double, DeviceAction>> want = {
      {1, DeviceAction::kPress},  {1, DeviceAction::kRequest}, {5, DeviceAction::kPress},
      {5, DeviceAction::kUnplug}, {5, DeviceAction::kStop},    {6, DeviceAction::kReplug}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(t[0].button, 9) << "a press keeps its button code";
  EXPECT_EQ(t[2].button, 1);
}

// Reads two digits a byte, so "1201" gives 18 and 1. An odd last digit is dropped, and comparing i
// + 1 with the size keeps an empty text from wrapping below zero. Text that is not hex makes stoi
// throw.
std::vector<int> HexBytes(const std::string& hex) {
  std::vector<int> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

TEST(EmulatorDescription, DescriptorsAreConsistent) {
  DeviceDescription d{0x1209, 0x6350, 3, 2};
  std::vector<int> b = HexBytes(DescriptorHex(d));
  // 18 bytes of device descriptor and 9 of configuration header: the fixed positions read below,
  // up to b[22], lie within them.
  ASSERT_GE(b.size(), 27u);
  EXPECT_EQ(b[0], 18);
  // USB fields are little-endian and the shift binds before the OR: 0x09 | 0x12 << 8 is 0x1209.
  EXPECT_EQ(b[8] | b[9] << 8, 0x1209);
  EXPECT_EQ(b[10] | b[11] << 8, 0x6350);
  // The configuration's total length covers exactly what follows the device descriptor.
  EXPECT_EQ(static_cast<std::size_t>(b[18 + 2] | b[18 + 3] << 8), b.size() - 18);
  // Walk the configuration: interfaces announce as many endpoints as follow them.
  int interfaces = 0, announced = 0, endpoints = 0;
  for (std::size_t at = 18 + 9; at < b.size(); at += static_cast<std::size_t>(b[at])) {
    // The loop steps by this length byte, so a zero would keep it on the same descriptor for ever.
    ASSERT_GT(b[at], 0);
    // Type 4 is an interface, whose byte 4 is its endpoint count; type 5 is an endpoint. Other
    // types are stepped over by their length.
    if (b[at + 1] == 4) ++interfaces, announced += b[at + 4];
    if (b[at + 1] == 5) ++endpoints;
  }
  // This equality needs one descriptor per interface: an alternate setting would add a type 4
  // descriptor without raising the header's count.
  EXPECT_EQ(interfaces, b[18 + 4]);
  EXPECT_EQ(announced, endpoints);
}

TEST(EmulatorDescription, LocationsAndNames) {
  DeviceDescription d{0x1209, 0x6350, 3, 12};
  // Bus 1 fills the top byte and port 3 the next hex digit; the address 12 plays no part.
  EXPECT_EQ(LocationId(d), 0x01300000u);
  EXPECT_EQ(DevicePath(d), "/devices/pci0000:00/0000:00:14.0/usb1/1-3");
  EXPECT_EQ(DeviceNode(d), "/dev/bus/usb/001/012");
  std::string record = TestbedRecord(d);
  // In these texts a backslash and an n, two characters, stand before the real line end, so the
  // attribute's own newline stays escaped within its record line.
  for (const char* line :
       {"N: bus/usb/001/012\n", "E: DEVNAME=/dev/bus/usb/001/012\n", "A: devnum=12\\n\n",
        "A: busnum=1\\n\n", "A: bConfigurationValue=1\\n\n", "E: DEVTYPE=usb_device\n",
        "A: idVendor=1209\\n\n", "A: idProduct=6350\\n\n"}) {
    EXPECT_NE(record.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace pushscan::emulator
