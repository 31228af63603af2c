// pushscan scan's profiles: a profile with the command line over it as a scan request, the press's profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "host/scan_command/options.h"
#include "host/scan_command/profile_request.h"

namespace pushscan::cli {
namespace {

// Tests how a profile and the command line join into one scan request, and how a button press
// picks the profile. Words go through Parse into ScanCommandOptions; ApplyProfile then works on
// those same options, with the chosen profile, a home folder and a fixed time, and the tests read
// options.request. Photo supplies a well-filled profile, so a row shows which of its values the
// command line replaced. PickProfile comes before that step: it turns a name or a press code into
// a ChosenProfile.
constexpr CommandHelp kHelp = {"scan", "pushscan scan", ""};
constexpr char kFile[] = "/home/u/.config/pushscan/pushscan.toml";
constexpr std::time_t kWhen = 1797604205;  // 2026-12-18 14:30:05 UTC

// The names hold the local time: UTC here, wherever the test runs.
const bool kInUtc = [] {
  // Runs while the file's globals are set up, before main starts the tests. Without tzset the C
  // library could go on using the machine's zone, and a name such as scan-2026-12-18-143005 would
  // differ from place to place.
  setenv("TZ", "UTC", 1);
  tzset();
  return true;
}();

// The words are taken by value because argv points into the strings' own storage. The program name
// has to go in before the pointers are taken: an insert afterwards could move the strings and
// leave the pointers dangling.
ScanCommandOptions Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "scan");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // As in a real main, argv ends in a null pointer that the count leaves out.
  argv.push_back(nullptr);
  ScanCommandOptions options;
  // False is the result for words that parse well. This is an EXPECT because gtest's ASSERT macros
  // return without a value and do not compile in a function that returns one.
  EXPECT_FALSE(ParseScanOptions(static_cast<int>(words.size()), argv.data(), kHelp, &options));
  return options;
}

// Format, resolution and mode differ from the built-in pdf, 300 and colour, so a value that is not
// carried over shows up in the comparison.
Profile Photo() {
  Profile p;
  const Origin from{std::string(kFile) + ":7:14"};
  // An "auto" device ends as an empty r.device in the request, the same as when no device is
  // named.
  p.device = {"auto", from};
  p.format = {"png", from};
  p.resolution = {150, from};
  p.mode = {"gray", from};
  p.source = {"adf", from};
  p.folder = {"~/Pictures/Scans", from};
  p.fileName = {"photo-{counter}", from};
  p.options = {{{"br-x", "200"}, {"test-picture", "Grid"}}, from};
  p.ocr = {"eng", from};
  p.skipBlank = {0.5, from};
  return p;
}

using Options = std::vector<std::pair<std::string, std::string>>;

// Each row holds a profile, the words over it and the request they should make. A row that leaves
// out ocr and blank expects no OCR language and a blankInkPercent of -1, as the built-in one does.
TEST(ScanProfileRequest, TheProfileWithEveryValueTheCommandLineGivesOverIt) {
  struct Case {
    const char* name;
    Profile profile;
    std::vector<std::string> line;
    std::string device;
    scan::OutputFormat format;
    int resolution;
    bool resolutionGiven;
    scan::ColorMode mode;
    bool modeGiven;
    scan::PaperSource source;
    std::string dir, path, firstName;
    Options options;
    std::string ocr = "";
    double blank = -1;
  } cases[] = {
      {"built in",
       Profile{},
       {},
       "",
       scan::OutputFormat::kPdf,
       300,
       false,
       scan::ColorMode::kColor,
       false,
       scan::PaperSource::kBackendDefault,
       "",
       "",
       "scan-2026-12-18-143005",
       {}},
      {"the profile alone",
       Photo(),
       {},
       "",
       scan::OutputFormat::kPng,
       150,
       true,
       scan::ColorMode::kGray,
       true,
       scan::PaperSource::kAdf,
       "/home/u/Pictures/Scans",
       "",
       "photo-001",
       Options{{"br-x", "200"}, {"test-picture", "Grid"}},
       "",  // OCR is for PDFs
       0.5},
      {"every option over it",
       Photo(),
       {"--device", "test:1", "--format", "pdf", "--resolution", "600", "--mode", "lineart",
        "--source", "flatbed", "--dir", "/srv/in", "--option", "br-x=100", "--ocr", "deu",
        "--skip-blank=2"},
       "test:1",
       scan::OutputFormat::kPdf,
       600,
       true,
       scan::ColorMode::kLineart,
       true,
       scan::PaperSource::kFlatbed,
       "/srv/in",
       "",
       "photo-001",
       // The command line's value comes last, so that it is the one the scanner keeps.
       Options{{"br-x", "200"}, {"test-picture", "Grid"}, {"br-x", "100"}},
       "deu",
       2},
      {"--output replaces folder, name and format",
       Photo(),
       {"--output", "/tmp/x.pdf"},
       "",
       scan::OutputFormat::kPdf,
       150,
       true,
       scan::ColorMode::kGray,
       true,
       scan::PaperSource::kAdf,
       "",
       "/tmp/x.pdf",
       "",
       Options{{"br-x", "200"}, {"test-picture", "Grid"}},
       "eng",
       0.5},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanCommandOptions options = Parse(c.line);
    ChosenProfile chosen{"photo", c.profile, kFile};
    std::string error;
    // The options already hold the command line's values here, so parsing has to come first: 600
    // from --resolution stays, where the profile alone would give 150. A failed row ends the test,
    // as its request would mean nothing.
    ASSERT_TRUE(ApplyProfile(chosen, "/home/u", kWhen, &options, &error)) << error;
    const scan::ScanRequest& r = options.request;
    EXPECT_EQ(r.device, c.device);
    EXPECT_EQ(r.format, c.format);
    EXPECT_EQ(r.settings.resolution, c.resolution);
    EXPECT_EQ(r.settings.resolutionGiven, c.resolutionGiven);
    EXPECT_EQ(r.settings.mode, c.mode);
    EXPECT_EQ(r.settings.modeGiven, c.modeGiven);
    EXPECT_EQ(r.settings.source, c.source);
    EXPECT_EQ(r.outputDir, c.dir);
    EXPECT_EQ(r.outputPath, c.path);
    // The name maker is tested before the call because a request with a full output path may have
    // none. Its argument is the try, counted from 0, so the photo profile gives photo-001 here.
    EXPECT_EQ(r.outputName ? r.outputName(0) : "", c.firstName);
    EXPECT_EQ(r.settings.options, c.options);
    EXPECT_EQ(r.ocrLanguage, c.ocr);
    EXPECT_EQ(r.blankInkPercent, c.blank);
    // The text joins the profile's name and its settings file, with the home folder /home/u
    // shortened to ~. PickDevice puts such a text into its advice on where to set a device.
    EXPECT_EQ(r.deviceSettingPlace, "[profile.photo] of ~/.config/pushscan/pushscan.toml");
  }
}

// Tries count from 0 and {counter} from 1, in three digits, so try 1 gives photo-002. A counter
// used twice in a pattern shows the same number in both places. A pattern without one first gives
// the plain name and then adds a number: receipt-1812, receipt-1812-2.
TEST(ScanProfileRequest, NamesTriedUntilOneIsFree) {
  struct Case {
    const char* pattern;
    std::vector<std::string> names;  // of tries 0, 1, 2
  } cases[] = {
      {"photo-{counter}", {"photo-001", "photo-002", "photo-003"}},
      {"%Y-{counter}-{counter}", {"2026-001-001", "2026-002-002", "2026-003-003"}},
      {"receipt-%d%m", {"receipt-1812", "receipt-1812-2", "receipt-1812-3"}},
  };
  for (const Case& c : cases) {
    ScanCommandOptions options = Parse({});
    Profile profile;
    profile.fileName = {c.pattern, Origin{"f:1:1"}};
    std::string error;
    ASSERT_TRUE(ApplyProfile({"p", profile, kFile}, "/home/u", kWhen, &options, &error));
    for (int attempt = 0; attempt < 3; ++attempt)
      EXPECT_EQ(options.request.outputName(attempt), c.names[attempt]) << c.pattern;
  }
}

TEST(ScanProfileRequest, AFolderInTheHomeNeedsAHome) {
  Profile profile;
  profile.folder = {"~/Scans", Origin{"f:1:1"}};
  ScanCommandOptions options = Parse({});
  std::string error;
  // An empty home stands for an unset $HOME, so the leading ~ cannot be replaced and the profile
  // is refused.
  EXPECT_FALSE(ApplyProfile({"p", profile, kFile}, "", 0, &options, &error));
  EXPECT_EQ(error, "folder ~/Scans: there is no home folder ($HOME is not set)");
  profile.folder = {"/srv/~/Scans", Origin{"f:1:1"}};  // a ~ elsewhere is a plain name
  EXPECT_TRUE(ApplyProfile({"p", profile, kFile}, "", 0, &options, &error));
  EXPECT_EQ(options.request.outputDir, "/srv/~/Scans");
}

// The same wish is treated differently by where it comes from. A profile's own ocr is dropped
// without an error when the format is png, as the row "the profile alone" shows, but --ocr typed
// by the user is refused with a way out.
TEST(ScanProfileRequest, OcrAskedOnTheCommandLineForAnImageProfileIsRefused) {
  ScanCommandOptions options = Parse({"--ocr", "eng"});
  std::string error;
  EXPECT_FALSE(ApplyProfile({"photo", Photo(), kFile}, "/home/u", kWhen, &options, &error));
  EXPECT_EQ(error,
            "--ocr makes a searchable PDF, and [profile.photo] scans into png: add --format pdf");
}

// Null, for a variable that is not set, gives kDefaultButton. Text that is there must be plain
// decimal digits with a value from 0 to 255, or the code is -1, even for an empty text: "007" is
// 7, while "256", " 2" and "0x02" are -1.
TEST(ScanPressCode, ByteFourInDecimalElseTheDefaultButton) {
  struct Case {
    const char* text;
    int code;
  } cases[] = {{"2", 2},   {"0", 0},    {"255", 255}, {"007", 7}, {nullptr, kDefaultButton},
               {"", -1},   {"256", -1}, {"-1", -1},   {"2x", -1}, {"1000", -1},
               {" 2", -1}, {"0x02", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(PressCodeFromText(c.text), c.code) << (c.text != nullptr ? c.text : "unset");
}

// Button 2 leads to photo. A press with no button entry (3), an unreadable one and a missing one
// all fall back to document, which the built-in settings bring along. For photo the file comes
// from the Origin of its values, without the ":7:14"; for document it is the path passed in.
TEST(ScanProfileChoice, ByNameOrByThePressWithTheFileToNameInAnError) {
  Settings settings = BuiltInSettings();
  settings.profiles["photo"] = Photo();
  settings.buttons[2] = {"photo", Origin{"f:2:5"}};
  struct Case {
    std::vector<std::string> line;
    const char* press;
    bool found;
    const char* name;
    const char* file;
  } cases[] = {
      {{"--profile", "photo"}, nullptr, true, "photo", kFile},
      {{"--profile-for-press"}, "2", true, "photo", kFile},
      {{"--profile-for-press"}, "3", true, "document", "/mine.toml"},
      {{"--profile-for-press"}, "bad", true, "document", "/mine.toml"},
      {{"--profile-for-press"}, nullptr, true, "document", "/mine.toml"},
      {{"--profile", "nothing"}, nullptr, false, "", ""},
  };
  for (const Case& c : cases) {
    ChosenProfile chosen;
    std::string error;
    ASSERT_EQ(PickProfile(settings, Parse(c.line), c.press, "/mine.toml", &chosen, &error),
              c.found);
    // After a refusal there is no profile to compare, so the row checks the error alone, which
    // lists the profiles that do exist.
    if (!c.found) {
      EXPECT_EQ(error, "no profile 'nothing' in the settings (profiles: document, photo)");
      continue;
    }
    EXPECT_EQ(chosen.name, c.name);
    EXPECT_EQ(chosen.settingsFile, c.file);
  }
}

}  // namespace
}  // namespace pushscan::cli
