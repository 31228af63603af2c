// Device choice, source and mode spellings, and value snapping of the scanning library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/device_choice.h"
#include "scan/scan_options.h"

namespace pushscan::scan {
namespace {

// Checks the choices made between what a scan wants and what SANE offers: a device, a source or
// mode entry, a number, a status. Each test is a table of literal input and expected result, and
// the functions under test do not build on each other. PickDevice takes a given name first, even
// one SANE does not list, then the first device at the USB address, then a lone device, and
// otherwise refuses with advice. The two finders return an index into the offered list, or -1.
TEST(PickDevice, NameThenUsbAddressThenTheOnlyOneThenARefusalThatSaysHowToNameOne) {
  // Two backends see the same USB device, and the one listed first, xyz, is taken. The last name
  // contains libusb:001:005 but does not end in it.
  const std::vector<std::string> seen = {"test:0", "xyz:libusb:001:005", "abc:libusb:001:005",
                                         "net:host:libusb:001:0051"};
  const std::vector<std::string> two = {"test:0", "test:1"};
  const std::string place = "[profile.document] of ~/.config/pushscan/pushscan.toml";
  struct Case {
    std::vector<std::string> available;
    // In order: the name, the USB address and the place where a device can be set. The name "auto"
    // counts as none. With an empty place the refusal points to --device NAME, and when SANE sees
    // no scanner it gives no advice.
    DeviceWanted wanted;
    ScanStatus status;
    const char* name;
    // The suggested setting is written as TOML, so a quote in a device name is escaped there,
    // while the list of what SANE sees shows the name as it is.
    const char* detail;
  } cases[] = {
      {seen, {"anything", "libusb:001:005", place}, kScanOk, "anything", ""},
      {seen, {"", "libusb:001:005", ""}, kScanOk, "xyz:libusb:001:005", ""},
      {seen, {"auto", "libusb:001:005", place}, kScanOk, "xyz:libusb:001:005", ""},
      // A scanner across the network, and none at the pressed device's address.
      {{"net:host:test:0"}, {"auto", "libusb:001:005", place}, kScanOk, "net:host:test:0", ""},
      {{"test:0"}, {"", "", ""}, kScanOk, "test:0", ""},
      {two,
       {"auto", "libusb:001:002", place},
       kScanNoDevice,
       "",
       "no SANE scanner at libusb:001:002: set device = \"test:0\" in [profile.document] of "
       "~/.config/pushscan/pushscan.toml (SANE sees: test:0, test:1)"},
      {two,
       {"", "", place},
       kScanNoDevice,
       "",
       "more than one scanner: set device = \"test:0\" in [profile.document] of "
       "~/.config/pushscan/pushscan.toml (SANE sees: test:0, test:1)"},
      {{"a\"b", "c"},
       {"auto", "", "[profile.x] of f"},
       kScanNoDevice,
       "",
       "more than one scanner: set device = \"a\\\"b\" in [profile.x] of f (SANE sees: a\"b, c)"},
      {seen,
       {"", "libusb:002:009", ""},
       kScanNoDevice,
       "",
       "no SANE scanner at libusb:002:009: choose one with --device NAME (SANE sees: test:0, "
       "xyz:libusb:001:005, abc:libusb:001:005, net:host:libusb:001:0051)"},
      {{},
       {"", "libusb:001:005", place},
       kScanNoDevice,
       "",
       "no SANE scanner at libusb:001:005 (SANE sees no scanner)"},
      {{}, {"auto", "", place}, kScanNoDevice, "", "SANE sees no scanner"},
  };
  for (const Case& c : cases) {
    // New strings for each row: a refusal has to leave name empty, and a success has to leave
    // detail empty.
    std::string name, detail;
    EXPECT_EQ(PickDevice(c.available, c.wanted, &name, &detail), c.status) << c.wanted.usbSuffix;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(detail, c.detail);
  }
}

// Backends name their sources freely: "ADF Front" serves as the simplex feeder and "Normal" as the
// flatbed. A source that is not offered gives -1 and is not swapped for another, so a plain feeder
// is no answer to a wish for duplex.
TEST(FindSourceChoice, BackendSpellingsOfEachSource) {
  struct Case {
    std::vector<std::string> offered;
    PaperSource source;
    int index;
  } cases[] = {
      {{"Flatbed", "Automatic Document Feeder"}, PaperSource::kAdf, 1},
      {{"Flatbed", "Automatic Document Feeder"}, PaperSource::kDuplex, -1},
      {{"FlatBed", "ADF Front", "ADF Back", "ADF Duplex"}, PaperSource::kAdf, 1},
      {{"FlatBed", "ADF Front", "ADF Back", "ADF Duplex"}, PaperSource::kDuplex, 3},
      {{"ADF Duplex", "ADF"}, PaperSource::kAdf, 1},  // the duplex one is not the simplex feeder
      {{"Normal", "ADF"}, PaperSource::kFlatbed, 0},
      {{"ADF"}, PaperSource::kFlatbed, -1},
      {{}, PaperSource::kFlatbed, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindSourceChoice(c.source, c.offered), c.index) << c.offered.size();
}

// Spellings match inside a longer name ("24bit Color") and in British form ("Grey"). When gray and
// colour are all there is, line art gives -1, with no switch to a similar mode.
TEST(FindModeChoice, BackendSpellingsOfEachMode) {
  struct Case {
    std::vector<std::string> offered;
    ColorMode mode;
    int index;
  } cases[] = {
      {{"Gray", "Color"}, ColorMode::kColor, 1},
      {{"Gray", "Color"}, ColorMode::kLineart, -1},
      {{"Lineart", "Halftone", "Gray", "Color"}, ColorMode::kLineart, 0},
      {{"Halftone", "Binary"},
       ColorMode::kLineart,
       1},  // binary is line art; halftone only when nothing else
      {{"Colour", "Grey"}, ColorMode::kGray, 1},
      {{"True Gray", "24bit Color"}, ColorMode::kColor, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindModeChoice(c.mode, c.offered), c.index);
}

// Steps count from the range's minimum: 310 lies 10.4 steps of 25 above 50 and goes down to 300,
// while 313 lies 10.52 steps above and goes up to 325. Values outside the range go to its nearer
// end.
TEST(NearestAllowed, RangeWithStepAndWordList) {
  SANE_Range range{50, 1200, 25};
  SANE_Option_Descriptor ranged{};
  ranged.type = SANE_TYPE_INT;
  ranged.constraint_type = SANE_CONSTRAINT_RANGE;
  ranged.constraint.range = &range;
  // In a SANE word list the first word is the count, here 4, and the values follow. Wanting 1 must
  // therefore give 75, not 4. For 400 the distances are 250 to 150 and 200 to 600, so 600 is
  // taken.
  const SANE_Word words[] = {4, 75, 150, 600, 1200};
  SANE_Option_Descriptor listed{};
  listed.type = SANE_TYPE_INT;
  listed.constraint_type = SANE_CONSTRAINT_WORD_LIST;
  listed.constraint.word_list = words;
  SANE_Option_Descriptor free{};
  // With no constraint the wanted value comes back unchanged.
  free.constraint_type = SANE_CONSTRAINT_NONE;
  struct Case {
    const SANE_Option_Descriptor* option;
    SANE_Word wanted;
    SANE_Word nearest;
  } cases[] = {{&ranged, 300, 300}, {&ranged, 310, 300},   {&ranged, 313, 325},
               {&ranged, 10, 50},   {&ranged, 5000, 1200}, {&listed, 300, 150},
               {&listed, 400, 600}, {&listed, 1, 75},      {&free, 333, 333}};
  for (const Case& c : cases) EXPECT_EQ(NearestAllowed(*c.option, c.wanted), c.nearest) << c.wanted;
}

TEST(ScanStatusFromSane, EveryStatusHasAPlainMessage) {
  // SANE numbers its statuses without gaps, so counting from GOOD to ACCESS_DENIED meets each of
  // them.
  for (int sane = SANE_STATUS_GOOD; sane <= SANE_STATUS_ACCESS_DENIED; ++sane) {
    ScanStatus status = ScanStatusFromSane(static_cast<SANE_Status>(sane));
    EXPECT_STRNE(ScanStatusName(status), "kScanFailed") << sane;
  }
  // A number outside SANE's list still has to give a usable status, the I/O error.
  EXPECT_EQ(ScanStatusFromSane(static_cast<SANE_Status>(99)), kScanIoError);
}

}  // namespace
}  // namespace pushscan::scan
