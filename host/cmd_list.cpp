// pushscan list: the maker's USB interfaces, their locations and which one the plug-in watches.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/cli_util.h"
#include "host/commands.h"
#include "host/list_interfaces.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

// Implements the list command, which asks the system for the maker's USB interfaces and prints
// them on stdout as a table or as one JSON array. RunList reads the options before it asks for any
// device, collects the interfaces into one vector and hands that to one of two printers. Both
// printers test a record's present bits before showing its location, product or interface numbers,
// because the system may not give them all. Notes about what is attached go to stderr after the
// list and leave the exit status at 0.
constexpr char kListHelp[] = R"(usage: pushscan list [--json]

Lists every USB interface of the maker's vendor id (@VENDOR@) that the
system shows, one line each: its locationID (the device's place on the bus:
bus number in bits 31..24, then one hex digit per hub port), product id,
interface number, interface protocol, endpoint count, and "yes" under
supported for the interface that pushscan watches (the @MODEL@'s
vendor-specific interface: product @PRODUCT@, interface 0, protocol 255,
three endpoints). The locationID is what `pushscan watch --location` takes.

A note on stderr tells when the plug-in would watch nothing with what is
attached: another model of the maker with a vendor-specific interface, or more
than one @MODEL@.

  --json      one JSON array of objects with the fields location, vendorId,
              productId, interface, protocol, endpoints, supported (a number
              the system does not give is null)
  -h, --help  show this text

Exit status: 0 when the system could be asked (also when nothing is
attached), 1 when the system's USB cannot be reached, 2 for bad options.
)";

// Keeps the low 16 bits, so 255 gives "0x00ff" and a sign-extended -1 gives "0xffff" instead of
// eight digits. The mask also limits the text to six characters plus the terminator, which fits
// the eight bytes.
std::string Hex16(std::int32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value) & 0xFFFF);
  return text;
}

// A number as text, or the given placeholder when the system does not have it.
std::string Field(const UsbRegistryNumbers& n, std::uint32_t bit, std::int32_t value, const char* missing) {
  // The number comes back without quotes, so PrintJson can pass "null" and get a real JSON null
  // where PrintTable passes "-".
  return (n.present & bit) != 0 ? std::to_string(value) : missing;
}

void PrintTable(const std::vector<MakerInterface>& interfaces) {
  std::printf("%-10s  %-7s  %-9s  %-8s  %-9s  %s\n", "location", "product", "interface", "protocol",
              "endpoints", "supported");
  for (const MakerInterface& i : interfaces) {
    const UsbRegistryNumbers& n = i.numbers;
    // The temporary strings behind c_str() live until this full expression ends, so the pointers
    // stay valid while printf reads them. The column widths repeat those of the heading; change
    // both together.
    std::printf("%-10s  %-7s  %-9s  %-8s  %-9s  %s\n",
                (n.present & kHasLocationId) != 0 ? LocationText(n.locationID).c_str() : "-",
                (n.present & kHasIdProduct) != 0 ? Hex16(n.idProduct).c_str() : "-",
                Field(n, kHasInterfaceNumber, n.bInterfaceNumber, "-").c_str(),
                Field(n, kHasInterfaceProtocol, n.bInterfaceProtocol, "-").c_str(),
                Field(n, kHasNumEndpoints, n.bNumEndpoints, "-").c_str(), i.supported ? "yes" : "no");
  }
}

void PrintJson(const std::vector<MakerInterface>& interfaces) {
  std::string out = "[";
  for (const MakerInterface& i : interfaces) {
    const UsbRegistryNumbers& n = i.numbers;
    // A size above 1 means that an object already follows the opening bracket. So commas stand
    // only between objects, and an empty list prints as [].
    if (out.size() > 1) out += ",";
    out += "{\"location\":";
    out += (n.present & kHasLocationId) != 0 ? JsonString(LocationText(n.locationID)) : "null";
    out += ",\"vendorId\":" + JsonString(Hex16(n.idVendor));
    out += ",\"productId\":";
    out += (n.present & kHasIdProduct) != 0 ? JsonString(Hex16(n.idProduct)) : "null";
    out += ",\"interface\":" + Field(n, kHasInterfaceNumber, n.bInterfaceNumber, "null");
    out += ",\"protocol\":" + Field(n, kHasInterfaceProtocol, n.bInterfaceProtocol, "null");
    out += ",\"endpoints\":" + Field(n, kHasNumEndpoints, n.bNumEndpoints, "null");
    out += std::string(",\"supported\":") + (i.supported ? "true" : "false") + "}";
  }
  std::printf("%s]\n", out.c_str());
}

}  // namespace

int RunList(int argc, char** argv) {
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    if (IsHelp(argv[i])) {
      std::fputs(FillSettings(kListHelp).c_str(), stdout);
      return kExitOk;
    }
    if (std::strcmp(argv[i], "--json") != 0) {
      std::fprintf(stderr, "pushscan list: unknown option '%s' (see pushscan list --help)\n", argv[i]);
      return kExitUsage;
    }
    json = true;
  }
  std::vector<MakerInterface> interfaces;
  if (CollectMakerInterfaces(&interfaces) != kUsbOk) {
    std::fprintf(stderr, "pushscan list: the system's USB devices cannot be listed\n");
    return kExitFailure;
  }
  // An empty list is printed too, as a lone heading or as [], so --json yields an array even with
  // nothing attached.
  json ? PrintJson(interfaces) : PrintTable(interfaces);
  if (interfaces.empty()) std::fprintf(stderr, "pushscan list: no USB interface of vendor 0x%04x\n", kVendorId);
  // An empty text means there is nothing to note.
  std::string problem = AttachmentProblem(interfaces);
  if (!problem.empty()) std::fprintf(stderr, "pushscan list: note: %s; the plug-in watches nothing\n", problem.c_str());
  return kExitOk;
}

}  // namespace pushscan::cli
