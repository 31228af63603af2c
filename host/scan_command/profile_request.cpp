// A profile of the settings file turned into pushscan scan's request, with the command line's options over it.
#include "host/scan_command/profile_request.h"

#include <cstdlib>
#include <utility>

#include "host/cli/printable.h"
#include "host/settings/file_name_pattern.h"
#include "scan/device_choice.h"
#include "scan/ocr.h"

namespace pushscan::cli {
namespace {

// Words other than "png" and "jpeg" fall through to PDF, which is also the built-in "pdf".
scan::OutputFormat FormatOf(const std::string& word) {
  return word == "png"    ? scan::OutputFormat::kPng
         : word == "jpeg" ? scan::OutputFormat::kJpeg
                          : scan::OutputFormat::kPdf;
}

// An empty word, the scanner's choice, comes out as kColor too. Only modeGiven, which
// RequestOfProfile sets beside it, tells that case from a profile that asks for color.
scan::ColorMode ModeOf(const std::string& word) {
  return word == "gray"      ? scan::ColorMode::kGray
         : word == "lineart" ? scan::ColorMode::kLineart
                             : scan::ColorMode::kColor;
}

// An empty word has a value of its own here, kBackendDefault, so a profile's source needs no flag
// beside it as the mode does.
scan::PaperSource SourceOf(const std::string& word) {
  return word == "flatbed"  ? scan::PaperSource::kFlatbed
         : word == "adf"    ? scan::PaperSource::kAdf
         : word == "duplex" ? scan::PaperSource::kDuplex
                            : scan::PaperSource::kBackendDefault;
}

// Goes by where the value came from, not by the value: a 300 written in a settings file is not
// built in, though it equals the default.
bool IsBuiltIn(const Origin& origin) { return origin.where == Origin{}.where; }

// "FILE" of an origin "FILE:LINE:COLUMN".
std::string FileOf(const std::string& where) {
  // Searched from the right because the path may hold colons itself: "/a:b/p.toml:3:5" gives
  // "/a:b/p.toml". Text with fewer than two colons comes back whole.
  std::size_t column = where.rfind(':');
  std::size_t line = column == std::string::npos ? column : where.rfind(':', column - 1);
  return line == std::string::npos ? where : where.substr(0, line);
}

// path with the home folder written as ~, as the owner would type it.
std::string Tilde(const std::string& path, const std::string& home) {
  // The "/" added to home keeps /home/al from matching /home/alice. The size test leaves out an
  // empty home and "/", which would otherwise shorten every absolute path or those starting with
  // "//".
  if (home.size() > 1 && path.compare(0, home.size() + 1, home + "/") == 0)
    return "~" + path.substr(home.size());
  return path;
}

bool ExpandHome(const std::string& folder, const std::string& home, std::string* expanded,
                std::string* error) {
  // Only "~" and "~/..." are expanded; "~name/x" stays as written. "~" needs its own test because
  // it is shorter than "~/".
  if (folder != "~" && folder.compare(0, 2, "~/") != 0) return (*expanded = folder), true;
  // A relative home is refused like an empty one, since the folder would then depend on the
  // working directory. Past this check only the "~" is cut off: "~/Scans" with home /home/al
  // becomes /home/al/Scans.
  if (home.empty() || home.front() != '/')
    return (*error = "folder " + folder + ": there is no home folder ($HOME is not set)"), false;
  *expanded = home + folder.substr(1);
  return true;
}

// Names from the pattern: with {counter}, 001, 002... until one is free; else
// the name, then the name with -2, -3... as the dated names are.
std::function<std::string(int)> Namer(const std::string& pattern, std::time_t when) {
  // Attempts count from 0 and the counter from 1, so attempt 0 gives 001. Both lambdas capture by
  // value because the request keeps them after this function has returned.
  if (HasCounter(pattern))
    return [pattern, when](int attempt) { return FillFileNamePattern(pattern, when, attempt + 1); };
  // Filled once, as only the suffix changes: attempt 0 is the plain name, attempt 1 ends in -2.
  // The counter passed is unused, since this pattern holds none.
  const std::string name = FillFileNamePattern(pattern, when, 0);
  return [name](int attempt) {
    return attempt == 0 ? name : name + "-" + std::to_string(attempt + 1);
  };
}

// On false the request may be half filled; ApplyProfile builds it in a local variable and drops it
// then.
bool RequestOfProfile(const ChosenProfile& chosen, const std::string& home, std::time_t when,
                      scan::ScanRequest* request, std::string* error) {
  const Profile& p = chosen.profile;
  // "auto" becomes the empty name, the same text PutCommandLine takes as no device given.
  request->device = p.device.value == scan::kAutoDevice ? "" : p.device.value;
  request->deviceSettingPlace =
      "[profile." + chosen.name + "] of " + Tilde(chosen.settingsFile, home);
  request->format = FormatOf(p.format.value);
  request->settings.resolution = p.resolution.value;
  // Resolution has a built-in number, so its origin decides whether it was given; mode is empty by
  // default, so its text decides.
  request->settings.resolutionGiven = !IsBuiltIn(p.resolution.origin);
  request->settings.modeGiven = !p.mode.value.empty();
  request->settings.mode = ModeOf(p.mode.value);
  request->settings.source = SourceOf(p.source.value);
  request->settings.options = p.options.value;
  request->when = when;
  request->outputName = Namer(p.fileName.value, when);
  request->ocrLanguage = p.ocr.value;
  request->blankInkPercent = p.skipBlank.value;
  // This runs before the command line is put over the profile, so a malformed code fails here
  // whatever the format. The message starts with the origin to lead the owner to the place in the
  // file.
  if (!p.ocr.value.empty() && !scan::ValidOcrLanguage(p.ocr.value))
    return (*error = p.ocr.origin.where + ": ocr: '" + p.ocr.value +
                     "' is not a language code such as \"eng\" or \"deu+eng\""),
           false;
  // With no folder set, outputDir keeps the value a new ScanRequest has; otherwise ExpandHome's
  // result and error are the outcome.
  return p.folder.value.empty() || ExpandHome(p.folder.value, home, &request->outputDir, error);
}

// Every value the command line gave, over the profile's.
void PutCommandLine(const ScanCommandOptions& given, scan::ScanRequest* request) {
  // Each value has its own sign of having been given: a text that is not empty, a flag where a
  // default looks like a real choice, or a number that is not negative.
  const scan::ScanRequest& line = given.request;
  if (!line.device.empty()) request->device = line.device;
  if (given.formatKnown) request->format = line.format;
  if (line.settings.resolutionGiven) {
    request->settings.resolution = line.settings.resolution;
    request->settings.resolutionGiven = true;
  }
  if (line.settings.modeGiven) {
    request->settings.mode = line.settings.mode;
    request->settings.modeGiven = true;
  }
  if (given.sourceGiven) request->settings.source = line.settings.source;
  if (!line.outputPath.empty()) {
    request->outputPath = line.outputPath;  // the whole name: neither folder nor pattern
    request->outputDir.clear();
    request->outputName = nullptr;
  }
  // A folder alone replaces the profile's folder and leaves its naming in place.
  if (!line.outputDir.empty()) request->outputDir = line.outputDir;
  // Set after the profile's, so that the command line's value of an option is the one left.
  request->settings.options.insert(request->settings.options.end(), line.settings.options.begin(),
                                   line.settings.options.end());
  if (!line.ocrLanguage.empty()) request->ocrLanguage = line.ocrLanguage;
  // 0 counts as given and replaces the profile's share; only a negative number leaves it.
  if (line.blankInkPercent >= 0) request->blankInkPercent = line.blankInkPercent;
  // The profile has no key for these two, so they are copied without a test.
  request->saneUsb = line.saneUsb;
  request->stallSeconds = line.stallSeconds;
}

// Unset and empty both give "", because a std::string must not be built from null.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Used to name a file in messages, not to open it, so the fallback may keep its "~". A relative
// XDG_CONFIG_HOME is ignored, as UserFile in the settings code does.
std::string UserSettingsFile() {
  const std::string config = Env("XDG_CONFIG_HOME");
  if (!config.empty() && config.front() == '/') return config + "/pushscan/pushscan.toml";
  return "~/.config/pushscan/pushscan.toml";
}

// A value read from the file that this scan does not do: said, so that nobody counts on it.
void SayWhatIsNotDone(const CommandHelp& help, const ChosenProfile& chosen,
                      const ScanCommandOptions& options) {
  // Compares the profile with the options as ApplyProfile left them, so it has to run after that
  // call. An empty OCR language then means that it was dropped for an image format.
  const std::string where = " of [profile." + chosen.name + "]";
  if (!chosen.profile.ocr.value.empty() && options.request.ocrLanguage.empty())
    Note(help, "ocr" + where + " makes a searchable PDF; this scan is no PDF");
  if (chosen.profile.duplex.value == "manual" && !options.join.manualDuplex)
    Note(help, "duplex = \"manual\"" + where +
                   " needs a PDF of the profile's naming (no --output); this scan is of one side");
}

}  // namespace

int PressCodeFromText(const char* text) {
  if (text == nullptr || text[0] == '\0') return kDefaultButton;
  int code = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    // At most three digits, leading zeros included: "042" is 42, but "0042" is refused. The limit
    // also keeps code at 999 or below, so it cannot overflow.
    if (*at < '0' || *at > '9' || at - text >= 3) return kDefaultButton;
    code = code * 10 + (*at - '0');
  }
  // Three digits can still exceed a byte: "300" passes the loop and becomes kDefaultButton here.
  return code <= 255 ? code : kDefaultButton;
}

bool PickProfile(const Settings& settings, const ScanCommandOptions& options, const char* pressCode,
                 const std::string& userFile, ChosenProfile* chosen, std::string* error) {
  const Profile* profile = nullptr;
  // The press wins over a profile name when both are set. A code without a usable mapping falls
  // back inside ProfileForPress, while an unknown name is an error.
  if (options.profileForPress) {
    profile = ProfileForPress(settings, PressCodeFromText(pressCode), &chosen->name);
  } else if (auto found = settings.profiles.find(options.profile);
             found != settings.profiles.end()) {
    chosen->name = found->first;
    profile = &found->second;
  }
  if (profile == nullptr) {
    std::string names;
    for (const auto& [name, unused] : settings.profiles)
      names += (names.empty() ? "" : ", ") + name;
    *error = "no profile '" + options.profile + "' in the settings (profiles: " + names + ")";
    return false;
  }
  // A copy, so chosen does not depend on settings staying alive.
  chosen->profile = *profile;
  chosen->settingsFile =
      IsBuiltIn(profile->device.origin) ? userFile : FileOf(profile->device.origin.where);
  return true;
}

// options changes only once nothing can fail any more; on false it is as it was.
bool ApplyProfile(const ChosenProfile& chosen, const std::string& home, std::time_t when,
                  ScanCommandOptions* options, std::string* error) {
  scan::ScanRequest request;
  if (!RequestOfProfile(chosen, home, when, &request, error)) return false;
  PutCommandLine(*options, &request);
  // The merged request no longer tells whose OCR language it holds, so the command line's own is
  // looked up in options. For a png profile with ocr "eng", the language is dropped silently here,
  // but --ocr eng is an error.
  if (request.format != scan::OutputFormat::kPdf && !request.ocrLanguage.empty()) {
    if (!options->request.ocrLanguage.empty())
      return (*error = "--ocr makes a searchable PDF, and [profile." + chosen.name +
                       "] scans into " + chosen.profile.format.value + ": add --format pdf"),
             false;
    request.ocrLanguage.clear();  // the profile's OCR is for its PDFs
  }
  // Replaces the whole request, so a command-line field that PutCommandLine does not carry over is
  // lost here. options->request must not be read for the given values after this.
  options->request = std::move(request);
  options->join = {};
  // Pages join a document only in a PDF of the profile's own naming; images are numbered instead.
  if (options->request.format == scan::OutputFormat::kPdf && options->request.outputPath.empty()) {
    options->join.batchSeconds = chosen.profile.batch.value;
    options->join.manualDuplex = chosen.profile.duplex.value == "manual";
    options->join.key = chosen.name;
  }
  return true;
}

std::optional<int> UseProfile(const CommandHelp& help, ScanCommandOptions* options,
                              std::string* command, std::string* name) {
  // With neither option given, options, command and name stay untouched and the scan goes on
  // without a profile.
  if (options->profile.empty() && !options->profileForPress) return std::nullopt;
  Settings settings;
  std::string error;
  ChosenProfile chosen;
  if (!LoadSettings(&settings, &error) ||
      !PickProfile(settings, *options, std::getenv("PUSHSCAN_PRESS_CODE"), UserSettingsFile(),
                   &chosen, &error) ||
      !ApplyProfile(chosen, Env("HOME"), std::time(nullptr), options, &error))
    return InputError(help, Printable(error));
  // The steps above stop at the first failure, whose text is the one told; the notes come only
  // after all three succeeded.
  SayWhatIsNotDone(help, chosen, *options);
  *command = chosen.profile.command.value;
  *name = chosen.name;
  return std::nullopt;
}

}  // namespace pushscan::cli
