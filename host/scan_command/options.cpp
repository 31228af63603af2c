// Options of pushscan scan: the getopt_long table, each value checked and turned into the request.
#include "host/scan_command/options.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/cli/util.h"
#include "scan/ocr.h"

namespace pushscan::cli {
namespace {

// Turns the command line of a scan into a ScanCommandOptions. ParseScanOptions takes options one
// at a time from an OptionReader over kLongOptions, sets plain flags itself and hands those that
// carry a value to StoreValue, which checks each value alone. Only after the last option do
// CheckTogether, for options that depend on each other, and then CheckPlace, which looks at the
// file system, run; that order matters, because CheckTogether may still change the format
// CheckPlace tests. The helpers share one convention: false means refused, with the message for
// the user left in *error. The enum values link the option table to the switch in StoreValue, so
// each must stay distinct.
enum OptionId {
  kDevice = 'd',
  kFormat = 'f',
  kResolution = 'r',
  kMode = 'm',
  kSource = 's',
  kOutput = 'o',
  kDir = 'D',
  kOption = 'O',
  kNotify = 'n',
  kJson = 'j',
  kOcr = 'c',
  kSkipBlank = 'b',
  kStallTimeout = 'T',
  kProfile = 'P',
  kProfileForPress = 'p'
};

// One day, 24 * 3600 seconds, and itself still accepted. The error message in StoreValue spells
// the number out, so change both together.
constexpr std::int32_t kMaxStallSeconds = 86400;

// With a null third field getopt_long returns the fourth, which is how an OptionId comes back for
// each long name. The empty entry at the end stops its search and must stay last.
constexpr option kLongOptions[] = {{"device", required_argument, nullptr, kDevice},
                                   {"format", required_argument, nullptr, kFormat},
                                   {"resolution", required_argument, nullptr, kResolution},
                                   {"mode", required_argument, nullptr, kMode},
                                   {"source", required_argument, nullptr, kSource},
                                   {"output", required_argument, nullptr, kOutput},
                                   {"dir", required_argument, nullptr, kDir},
                                   {"option", required_argument, nullptr, kOption},
                                   {"stall-timeout", required_argument, nullptr, kStallTimeout},
                                   {"profile", required_argument, nullptr, kProfile},
                                   {"profile-for-press", no_argument, nullptr, kProfileForPress},
                                   {"notify", no_argument, nullptr, kNotify},
                                   {"json", no_argument, nullptr, kJson},
                                   {"ocr", required_argument, nullptr, kOcr},
                                   {"skip-blank", optional_argument, nullptr, kSkipBlank},
                                   kHelpOption,
                                   {}};

// One accepted spelling and what it stands for; several spellings may share a value, as jpg and
// jpeg do.
template <typename T>
struct Word {
  const char* text;
  T value;
};

// Case is ignored, so PDF finds pdf. On a miss *value is left untouched, so callers may read it
// only after true.
template <typename T, std::size_t N>
bool Lookup(const Word<T> (&words)[N], const char* text, T* value) {
  for (const Word<T>& word : words) {
    if (strcasecmp(word.text, text) == 0) return (*value = word.value), true;
  }
  return false;
}

// Serves both --format and the extension of --output, so a word added here also becomes an
// accepted file extension.
constexpr Word<scan::OutputFormat> kFormats[] = {{"pdf", scan::OutputFormat::kPdf},
                                                 {"png", scan::OutputFormat::kPng},
                                                 {"jpeg", scan::OutputFormat::kJpeg},
                                                 {"jpg", scan::OutputFormat::kJpeg}};
constexpr Word<scan::ColorMode> kModes[] = {{"color", scan::ColorMode::kColor},
                                            {"colour", scan::ColorMode::kColor},
                                            {"gray", scan::ColorMode::kGray},
                                            {"grey", scan::ColorMode::kGray},
                                            {"lineart", scan::ColorMode::kLineart}};
constexpr Word<scan::PaperSource> kSources[] = {{"flatbed", scan::PaperSource::kFlatbed},
                                                {"adf", scan::PaperSource::kAdf},
                                                {"duplex", scan::PaperSource::kDuplex}};

// The extension of a file name ("tiff" of "a/page.tiff"); "" for none (".profile" has none).
std::string ExtensionOf(const std::string& path) {
  std::size_t dot = path.rfind('.');
  // The dot counts only inside the last path component: in "a.b/page" the dot is at 1 and start at
  // 4, so there is no extension.
  std::size_t start = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  return dot == std::string::npos || dot <= start ? "" : path.substr(dot + 1);
}

// Splits at the first '=', so "a=b=c" gives the name "a" and the value "b=c". An empty value is
// accepted, an empty name is not. Repeated options are all kept, in the order given.
bool StoreOption(const char* text, scan::ScanSettings* settings, std::string* error) {
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr || equals == text) {
    *error = "--option takes NAME=VALUE (a SANE option name such as resolution=600), not '" +
             std::string(text) + "'";
    return false;
  }
  settings->options.emplace_back(std::string(text, equals), std::string(equals + 1));
  return true;
}

// --skip-blank's percentage of ink, 0 to 100 (a plain number such as 0.5).
bool StoreBlank(const char* value, scan::ScanRequest* request, std::string* error) {
  // The argument is optional, and getopt_long takes it only when attached, as in --skip-blank=0.5.
  // Without one the value is null and the default percentage applies.
  if (value == nullptr) {
    request->blankInkPercent = scan::kDefaultBlankInkPercent;
    return true;
  }
  char* end = nullptr;
  double percent = std::strtod(value, &end);
  // strtod alone would also take leading spaces, a sign, "inf" or "nan"; requiring a digit first
  // shuts these out, and *end refuses trailing text such as "5%".
  bool plain = *value >= '0' && *value <= '9' && end != value && *end == '\0';
  if (!plain || !(percent >= 0 && percent <= 100)) {
    *error = "--skip-blank takes a percentage of ink from 0 to 100 such as 0.5, not '" +
             std::string(value) + "'";
    return false;
  }
  request->blankInkPercent = percent;
  return true;
}

bool StoreOcr(const char* value, scan::ScanRequest* request, std::string* error) {
  request->ocrLanguage = value;
  if (scan::ValidOcrLanguage(request->ocrLanguage)) return true;
  *error = "--ocr takes a language code such as eng or deu+eng, not '" + std::string(value) + "'";
  return false;
}

// Expects value to be non-null for every id but kSkipBlank, which the table ensures with
// required_argument. Fields may be written before the check fails, so after false the request must
// not be used.
bool StoreValue(int id, const char* value, ScanCommandOptions* options, std::string* error) {
  scan::ScanRequest& request = options->request;
  switch (id) {
    case kDevice:
      request.device = value;
      // The comma expression sets the message and then yields false, so a refusal fits in the
      // return; the cases below do the same.
      return !request.device.empty() || (*error = "--device needs a name", false);
    case kFormat:
      options->formatGiven = true;
      return Lookup(kFormats, value, &request.format) ||
             (*error = "--format takes pdf, png or jpeg, not '" + std::string(value) + "'", false);
    case kResolution: {
      // Any positive int: whether the scanner's option can hold it is its own to say.
      std::optional<std::int32_t> dpi = ParseInt32(value);
      // The fallback 0 only fills the field when parsing fails; the return below refuses it.
      request.settings.resolution = dpi.value_or(0);
      request.settings.resolutionGiven = true;
      return (dpi && *dpi > 0) || (*error = "--resolution takes dots per inch such as 300, not '" +
                                            std::string(value) + "'",
                                   false);
    }
    case kMode:
      request.settings.modeGiven = true;
      return Lookup(kModes, value, &request.settings.mode) ||
             (*error = "--mode takes color, gray or lineart, not '" + std::string(value) + "'",
              false);
    case kSource:
      options->sourceGiven = true;
      return Lookup(kSources, value, &request.settings.source) ||
             (*error = "--source takes flatbed, adf or duplex, not '" + std::string(value) + "'",
              false);
    case kOutput:
      request.outputPath = value;
      return !request.outputPath.empty() || (*error = "--output needs a file", false);
    case kDir:
      request.outputDir = value;
      return !request.outputDir.empty() || (*error = "--dir needs a folder", false);
    case kOption: return StoreOption(value, &request.settings, error);
    case kProfile:
      options->profile = value;
      return !options->profile.empty() || (*error = "--profile needs a name", false);
    case kStallTimeout: {
      std::optional<std::int32_t> seconds = ParseInt32(value);
      request.stallSeconds = seconds.value_or(-1);
      return (seconds && *seconds >= 0 && *seconds <= kMaxStallSeconds) ||
             (*error = "--stall-timeout takes seconds from 0 (no limit) to 86400, not '" +
                       std::string(value) + "'",
              false);
    }
    case kOcr: return StoreOcr(value, &request, error);
    case kSkipBlank: return StoreBlank(value, &request, error);
    // The flags without a value are handled in ParseScanOptions before this is called.
    default: return false;
  }
}

// Settles the format from --output when its extension names one. A path without an extension, or
// no --output at all, passes and leaves the format as it was.
bool CheckTogether(ScanCommandOptions* options, std::string* error) {
  scan::ScanRequest& request = options->request;
  if (!request.outputPath.empty() && !request.outputDir.empty()) {
    *error = "give --output or --dir, not both";
    return false;
  }
  std::string extension = ExtensionOf(request.outputPath);
  if (extension.empty()) return true;
  scan::OutputFormat named;
  if (!Lookup(kFormats, extension.c_str(), &named)) {
    *error = "--output " + request.outputPath +
             ": pushscan writes .pdf, .png or .jpg files, not ." + extension;
    return false;
  }
  // Compares formats, not spellings: --format jpeg with a.jpg passes since both are kJpeg, while
  // --format pdf with a.png is refused.
  if (options->formatGiven && named != request.format) {
    *error = "--output " + request.outputPath + " does not end in the extension of --format";
    return false;
  }
  request.format = named;
  options->formatKnown = true;
  return true;
}

// "a/b.pdf" gives "a", "/b.pdf" gives "/" and a bare "b.pdf" gives ".", so the result is never
// empty and can go straight to stat.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Where the scan goes is there and of the right kind, said before the scanner moves.
bool CheckPlace(const scan::ScanRequest& request, std::string* error) {
  struct stat info {};
  const std::string& output = request.outputPath;
  if (!output.empty()) {
    // The trailing slash is tested first, so "out/" is called a folder even when nothing of that
    // name exists. An existing regular file is not refused here.
    if (output.back() == '/' || (stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
      *error = "--output " + output + " is a folder; give a file name in it, or --dir " + output;
      return false;
    }
    std::string folder = FolderOf(output);
    if (stat(folder.c_str(), &info) != 0) {
      *error = errno == ENOENT ? "there is no folder " + folder
                               : "cannot use the folder " + folder + ": " + std::strerror(errno);
      return false;
    }
    if (!S_ISDIR(info.st_mode)) {
      *error = folder + " is not a folder";
      return false;
    }
  }
  // Only something that exists and is not a folder is refused; a --dir that does not exist yet
  // passes.
  if (!request.outputDir.empty() && stat(request.outputDir.c_str(), &info) == 0 &&
      !S_ISDIR(info.st_mode)) {
    *error = "--dir " + request.outputDir + " is not a folder";
    return false;
  }
  // The format is the settled one, so --ocr eng with --output a.png is refused even without
  // --format.
  if (!request.ocrLanguage.empty() && request.format != scan::OutputFormat::kPdf) {
    *error = "--ocr makes a searchable PDF: it goes with --format pdf";
    return false;
  }
  return true;
}

}  // namespace

// Parsing ends at the first refused option. Of a repeated option the last value stands, except
// --option, which accumulates. When an exit code is returned, *options may be partly filled.
std::optional<int> ParseScanOptions(int argc, char** argv, const CommandHelp& help,
                                    ScanCommandOptions* options) {
  *options = ScanCommandOptions{};
  std::string error;
  OptionReader reader(argc, argv, kLongOptions, help);
  while (reader.Next()) {
    if (reader.Key() == kNotify || reader.Key() == kJson || reader.Key() == kProfileForPress) {
      (reader.Key() == kNotify ? options->notify
       : reader.Key() == kJson ? options->json
                               : options->profileForPress) = true;
    } else if (!StoreValue(reader.Key(), reader.Value(), options, &error)) {
      return UsageError(help, error);
    }
  }
  if (reader.Stopped()) return reader.ExitCode();
  if (!reader.Operands().empty()) {
    return UsageError(help, std::string("unexpected argument '") + reader.Operands().front() + "'");
  }
  if (!options->profile.empty() && options->profileForPress)
    return UsageError(help, "give --profile or --profile-for-press, not both");
  // Must come before CheckTogether, which can only raise formatKnown to true; set afterwards, this
  // would wipe out what the extension told.
  options->formatKnown = options->formatGiven;
  if (!CheckTogether(options, &error)) return UsageError(help, error);
  // What CheckPlace refuses is reported through InputError, unlike the refusals above, which go
  // through UsageError.
  if (!CheckPlace(options->request, &error)) return InputError(help, error);
  return std::nullopt;
}

}  // namespace pushscan::cli
