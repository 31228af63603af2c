// Mode, source and resolution mapped onto the backend's own option values, then --option in order.
#include "scan/scan_options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "scan/src/option_access.h"

namespace pushscan::scan {
namespace {

// Maps a scan's source, colour mode and resolution onto values the SANE backend offers, then sends
// the user's own options in their given order. ApplyScanSettings runs the steps and stops at the
// first that fails, leaving its reason in detail. For source and mode, the offered strings are
// matched by spelling to an index, which SetChoice turns back into the backend's exact string.
// Resolution goes through NearestAllowed instead. No state is kept here: the handle holds what was
// set, and each step looks its option up afresh because setting one SANE option can change others.
struct Spelling {
  std::vector<const char*> words;    // in order of preference
  std::vector<const char*> without;  // a match must not contain these
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The order of words outranks the order of the offered list. With words "adf front", "adf" and the
// list {"ADF", "ADF Front"}, the first word already matches index 1, so index 0 is never taken.
// Words must be written in lower case, as only the offered text is lowered.
int FindSpelling(const Spelling& spelling, const std::vector<std::string>& offered) {
  for (const char* word : spelling.words) {
    for (std::size_t i = 0; i < offered.size(); ++i) {
      std::string text = Lower(offered[i]);
      bool excluded =
          std::any_of(spelling.without.begin(), spelling.without.end(),
                      [&](const char* bad) { return text.find(bad) != std::string::npos; });
      if (!excluded && text.find(word) != std::string::npos) return static_cast<int>(i);
    }
  }
  return -1;
}

// choice must be an index into this same option's offered strings, or -1 for no match. It is used
// unchecked beyond that, so it may not come from another option's list.
ScanStatus SetChoice(SANE_Handle handle, const char* optionName, int choice, const char* wanted,
                     std::string* detail) {
  const SANE_Option_Descriptor* option = nullptr;
  // The lookup stands before the test of choice so that option is filled in even when nothing
  // matched; swapped, the message would lose its list of offered values.
  if (FindOption(handle, optionName, &option) < 0 || choice < 0) {
    std::string offered = option != nullptr ? " (it offers: " + DescribeOffered(*option) + ")" : "";
    *detail = std::string("this scanner has no ") + wanted + " " + optionName + offered;
    return kScanBadOption;
  }
  return SetOptionText(handle, optionName,
                       OfferedStrings(*option)[static_cast<std::size_t>(choice)], detail);
}

std::vector<std::string> Offered(SANE_Handle handle, const char* name) {
  const SANE_Option_Descriptor* option = nullptr;
  return FindOption(handle, name, &option) < 0 ? std::vector<std::string>{}
                                               : OfferedStrings(*option);
}

// A value is allowed when rounding leaves it as it is. For a depth list of {8, 16}, 1 becomes 8
// and the answer is false; an option without a numeric constraint accepts any value.
bool OptionAllows(SANE_Handle handle, const char* name, SANE_Word value) {
  const SANE_Option_Descriptor* option = nullptr;
  return FindOption(handle, name, &option) >= 0 && NearestAllowed(*option, value) == value;
}

ScanStatus ApplySource(SANE_Handle handle, PaperSource source, std::string* detail) {
  if (source == PaperSource::kBackendDefault) return kScanOk;
  std::vector<std::string> offered = Offered(handle, SANE_NAME_SCAN_SOURCE);
  int choice = FindSourceChoice(source, offered);
  const SANE_Option_Descriptor* duplex = nullptr;
  // Only a boolean option counts as a switch, since "yes" is what gets written to it below.
  bool duplexSwitch = FindOption(handle, "duplex", &duplex) >= 0 && duplex->type == SANE_TYPE_BOOL;
  // With sources {"Flatbed", "ADF"} and a boolean duplex option, no source matches duplex, so
  // "ADF" is selected first and the switch is then turned on. A source that names duplex itself
  // wins over the switch.
  if (source == PaperSource::kDuplex && choice < 0 && duplexSwitch) {
    // A feeder source plus a separate duplex switch, as some backends offer it.
    ScanStatus status =
        SetChoice(handle, SANE_NAME_SCAN_SOURCE, FindSourceChoice(PaperSource::kAdf, offered),
                  "document feeder", detail);
    return status != kScanOk ? status : SetOptionText(handle, "duplex", "yes", detail);
  }
  // Indexed by the enum's number, so this list must stay in the order of PaperSource. The empty
  // first entry belongs to the backend default, which has already returned.
  const char* names[] = {"", "flatbed", "document feeder", "duplex"};
  return SetChoice(handle, SANE_NAME_SCAN_SOURCE, choice, names[static_cast<int>(source)], detail);
}

ScanStatus ApplyMode(SANE_Handle handle, const ScanSettings& settings, std::string* detail) {
  if (settings.mode == ColorMode::kBackendDefault) return kScanOk;
  std::vector<std::string> offered = Offered(handle, SANE_NAME_SCAN_MODE);
  int choice = FindModeChoice(settings.mode, offered);
  // Only a mode the user asked for may fail the scan. An assumed one that the backend lacks is
  // dropped silently, so the line-art fallback below is reached only for an explicit request.
  if (choice < 0 && !settings.modeGiven) return kScanOk;  // no colour: the backend's own mode
  if (settings.mode == ColorMode::kLineart && choice < 0 &&
      OptionAllows(handle, SANE_NAME_BIT_DEPTH, 1)) {
    // Line art as a one-bit grey scan, for backends that offer depth instead of a mode.
    ScanStatus status = SetChoice(handle, SANE_NAME_SCAN_MODE,
                                  FindModeChoice(ColorMode::kGray, offered), "grey", detail);
    return status != kScanOk ? status : SetOptionText(handle, SANE_NAME_BIT_DEPTH, "1", detail);
  }
  const char* names[] = {"", "colour", "grey", "line-art"};
  return SetChoice(handle, SANE_NAME_SCAN_MODE, choice, names[static_cast<int>(settings.mode)],
                   detail);
}

ScanStatus ApplyResolution(SANE_Handle handle, const ScanSettings& settings, std::string* detail) {
  const SANE_Option_Descriptor* option = nullptr;
  int index = FindOption(handle, SANE_NAME_SCAN_RESOLUTION, &option);
  // An inactive option is treated like a missing one, because SANE refuses to set it in that
  // state.
  if (index < 0 || !SANE_OPTION_IS_ACTIVE(option->cap)) {
    if (!settings.resolutionGiven) return kScanOk;
    *detail = "this scanner has no resolution option";
    return kScanBadOption;
  }
  SANE_Word wanted = settings.resolution;
  // A fixed-point option needs the number converted to SANE's 16.16 form before it is compared; an
  // integer option takes it as it is.
  bool fits = option->type != SANE_TYPE_FIXED || FixedFromNumber(settings.resolution, &wanted);
  SANE_Word nearest = NearestAllowed(*option, wanted);
  // An explicit resolution must match exactly, while an assumed one is rounded. Given 300 and a
  // list of {75, 150, 600}, nearest is 150: the user's request fails with the list in the message,
  // but a mere default scans at 150.
  if (settings.resolutionGiven && (!fits || nearest != wanted)) {
    *detail = "this scanner offers resolutions of " + DescribeOffered(*option) + " dpi, not " +
              std::to_string(settings.resolution);
    return kScanBadOption;
  }
  return SetOptionWord(handle, index, nearest);
}

}  // namespace

int FindSourceChoice(PaperSource source, const std::vector<std::string>& offered) {
  static const Spelling kFlatbed{{"flatbed", "platen", "document table", "normal"}, {}};
  // The excluded words keep a one-sided request off a two-sided source: from {"ADF Duplex", "ADF
  // Front"} this picks index 1, and from {"ADF Duplex"} alone it gives -1.
  static const Spelling kAdf{{"adf front", "adf", "automatic document feeder", "feeder"},
                             {"duplex", "back"}};
  static const Spelling kDuplex{{"duplex"}, {}};
  switch (source) {
    case PaperSource::kFlatbed: return FindSpelling(kFlatbed, offered);
    case PaperSource::kAdf: return FindSpelling(kAdf, offered);
    case PaperSource::kDuplex: return FindSpelling(kDuplex, offered);
    case PaperSource::kBackendDefault: break;
  }
  return -1;
}

int FindModeChoice(ColorMode mode, const std::vector<std::string>& offered) {
  static const Spelling kColor{{"color", "colour"}, {}};
  static const Spelling kGray{{"gray", "grey"}, {}};
  // Halftone stands last, so it is taken only when no true line-art spelling is offered.
  static const Spelling kLineart{
      {"lineart", "line art", "binary", "black & white", "black and white", "halftone"}, {}};
  switch (mode) {
    case ColorMode::kColor: return FindSpelling(kColor, offered);
    case ColorMode::kGray: return FindSpelling(kGray, offered);
    case ColorMode::kLineart: return FindSpelling(kLineart, offered);
    case ColorMode::kBackendDefault: break;
  }
  return -1;
}

SANE_Word NearestAllowed(const SANE_Option_Descriptor& option, SANE_Word wanted) {
  if (option.constraint_type == SANE_CONSTRAINT_RANGE && option.constraint.range != nullptr) {
    const SANE_Range& range = *option.constraint.range;
    SANE_Word value = std::clamp(wanted, range.min, range.max);
    if (range.quant > 0) {
      // Rounds to the nearest step counted from min, not from zero. With min 75, max 600 and quant
      // 50, 310 gives (235 + 25) / 50 = 5 steps, hence 325. For 600 it gives 11 steps, or 625,
      // which the cap brings back to 600. The wider type keeps the sums from overflowing.
      long long steps = (static_cast<long long>(value) - range.min + range.quant / 2) / range.quant;
      value =
          static_cast<SANE_Word>(std::min<long long>(range.min + steps * range.quant, range.max));
    }
    return value;
  }
  // A SANE word list holds its length in element 0 and its values from element 1 on.
  if (option.constraint_type == SANE_CONSTRAINT_WORD_LIST &&
      option.constraint.word_list != nullptr && option.constraint.word_list[0] > 0) {
    SANE_Word best = option.constraint.word_list[1];
    for (SANE_Int i = 1; i <= option.constraint.word_list[0]; ++i) {
      SANE_Word item = option.constraint.word_list[i];
      // The strict comparison lets the earlier entry win a tie: 150 against {100, 200} gives 100.
      if (std::llabs(static_cast<long long>(item) - wanted) <
          std::llabs(static_cast<long long>(best) - wanted)) {
        best = item;
      }
    }
    return best;
  }
  return wanted;
}

// Source and mode come before resolution because a backend may change the allowed resolutions with
// them. The user's own options come last so that they can override all three.
ScanStatus ApplyScanSettings(SANE_Handle handle, const ScanSettings& settings, std::string* detail,
                             std::vector<std::string>* notes) {
  detail->clear();
  ScanStatus status = ApplySource(handle, settings.source, detail);
  if (status == kScanOk) status = ApplyMode(handle, settings, detail);
  if (status == kScanOk) status = ApplyResolution(handle, settings, detail);
  for (const auto& [name, value] : settings.options) {
    if (status != kScanOk) break;
    status = SetOptionText(handle, name.c_str(), value, detail, notes);
  }
  return status;
}

int ReadResolution(SANE_Handle handle) {
  const SANE_Option_Descriptor* option = nullptr;
  int index = FindOption(handle, SANE_NAME_SCAN_RESOLUTION, &option);
  if (index < 0 || option->size < static_cast<SANE_Int>(sizeof(SANE_Word))) return 0;
  // The backend writes the option's full size in bytes, so the buffer is sized from it; a single
  // word would overflow for an array option. Only the first word is used.
  std::vector<SANE_Word> value(static_cast<std::size_t>(option->size) / sizeof(SANE_Word), 0);
  if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, value.data(), nullptr) !=
      SANE_STATUS_GOOD)
    return 0;
  // Adding a half before the cut rounds to the nearest whole number, so a fixed-point 299.99 reads
  // as 300.
  return option->type == SANE_TYPE_FIXED ? static_cast<int>(SANE_UNFIX(value[0]) + 0.5) : value[0];
}

// Asks the device rather than the settings, so it also holds when the source was left to the
// backend or set by a raw option.
bool SourceIsFeeder(SANE_Handle handle) {
  std::string source = Lower(ReadOptionString(handle, SANE_NAME_SCAN_SOURCE));
  return source.find("adf") != std::string::npos || source.find("feeder") != std::string::npos ||
         source.find("duplex") != std::string::npos;
}

}  // namespace pushscan::scan
