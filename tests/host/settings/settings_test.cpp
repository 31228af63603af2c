// The settings files: values placed with their origin, every fault named at its line and column.
#include "host/settings/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "host/settings/file_name_pattern.h"

namespace pushscan::cli {
namespace {

// Gives each test a temporary folder of its own and removes it afterwards, along with the files
// made through Write.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp puts the real name over the X's in place.
    char folder[] = "/tmp/pushscan-settings-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    // The files go first, because rmdir removes only an empty folder. A path written more than
    // once is listed more than once; the later unlink fails and is ignored.
    for (const std::string& path : written_) unlink(path.c_str());
    rmdir(folder_.c_str());
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is handed to the reader. An earlier file of the same name is overwritten.
    std::ofstream(path) << text;
    written_.push_back(path);
    return path;
  }

  std::string folder_;
  std::vector<std::string> written_;
};

TEST_F(SettingsFile, PlacesEveryValueWithItsOrigin) {
  // The button line for photo comes before [profile.photo], so a mapping can be checked only once
  // the whole file has been read.
  const std::string path = Write("a.toml",
                                 "[button]\n"
                                 "default = \"document\"\n"
                                 "2 = \"photo\"\n"
                                 "[profile.photo]\n"
                                 "format = \"png\"\n"
                                 "resolution = 150\n"
                                 "options = [\"br-x=200\", \"mode=Gray\"]\n"
                                 "skip-blank = 2.5\n"
                                 "[profile.document]\n"
                                 "batch = 30\n");
  Settings settings = BuiltInSettings();
  std::string error;
  ASSERT_TRUE(ReadSettingsFile(path, &settings, &error)) << error;
  const Profile& photo = settings.profiles.at("photo");
  EXPECT_EQ(photo.format.value, "png");
  // Line and column count from 1 and point at the value, not the key: in the fifth line, format =
  // "png", the opening quote is the tenth character.
  EXPECT_EQ(photo.format.origin.where, path + ":5:10");
  EXPECT_EQ(photo.resolution.value, 150);
  EXPECT_EQ(photo.device.value, "auto");  // a new profile starts from the built-in values
  EXPECT_EQ(photo.device.origin.where, "built in");
  ASSERT_EQ(photo.options.value.size(), 2u);
  EXPECT_EQ(photo.options.value[1].first, "mode");
  EXPECT_EQ(photo.options.value[1].second, "Gray");
  EXPECT_DOUBLE_EQ(photo.skipBlank.value, 2.5);
  EXPECT_EQ(settings.profiles.at("document").batch.value, 30);
  // The file sets only batch for document, so its format is still the built-in one.
  EXPECT_EQ(settings.profiles.at("document").format.value, "pdf");
}

TEST_F(SettingsFile, ALaterFileReplacesKeyByKey) {
  const std::string system =
      Write("system.toml", "[profile.document]\nresolution = 200\nmode = \"gray\"\n");
  const std::string user = Write("user.toml", "[profile.document]\nresolution = 600\n");
  Settings settings = BuiltInSettings();
  std::string error;
  ASSERT_TRUE(ReadSettingsFile(system, &settings, &error)) << error;
  ASSERT_TRUE(ReadSettingsFile(user, &settings, &error)) << error;
  const Profile& document = settings.profiles.at("document");
  EXPECT_EQ(document.resolution.value, 600);
  // The origin is kept for each key and not for each profile: resolution now points into the user
  // file, while mode still points into the system file, which alone sets it.
  EXPECT_EQ(document.resolution.origin.where, user + ":2:14");
  EXPECT_EQ(document.mode.value, "gray");
  EXPECT_EQ(document.mode.origin.where, system + ":3:8");
  EXPECT_EQ(settings.files, (std::vector<std::string>{system, user}));
}

struct FaultCase {
  const char* text;
  const char* error;  // after "PATH:"
};

TEST_F(SettingsFile, NamesEachFaultAtItsLineAndColumnAndKeepsWhatWasThere) {
  // An unknown key is reported at its own column, a bad value at the column where the value
  // starts: in resolution = 70000 that is 14. The unclosed [profile.x is ten characters long and
  // reported at 11, just past its end; that row checks the position only.
  const FaultCase cases[] = {
      {"[profile.x]\nresolutio = 70\n", "2:1: unknown key 'resolutio' in [profile.x]"},
      {"[profile.x]\nresolution = 70000\n", "2:14: resolution: 70000 is not from 1 to 19200"},
      {"[profile.x]\nresolution = \"300\"\n", "2:14: resolution: must be a whole number"},
      {"[profile.x]\nformat = \"tiff\"\n", "2:10: format: 'tiff' is none of pdf, png, jpeg"},
      {"[profile.x]\nfile-name = \"../x\"\n", "2:13: file-name: the file name may not start"},
      {"[profile.x]\nfile-name = \"a/b\"\n", "2:13: file-name: the file name may not hold '/'"},
      {"[profile.x]\nfile-name = \"%s\"\n", "2:13: file-name: the file name may hold only"},
      {"[profile.x]\noptions = [\"=1\"]\n", "2:11: options: '=1' is not NAME=VALUE"},
      {"[profile.x]\nskip-blank = 120\n", "2:14: skip-blank: must be true, false or a share"},
      {"[profile.x]\nbatch = -1\n", "2:9: batch: -1 is not from 0 to 3600"},
      {"[profile.x]\nocr = \"en g\"\n", "2:7: ocr: a language is a tesseract name"},
      {"[profile.x]\ndevice = \"a\\u001bb\"\n", "2:10: device: may not hold control characters"},
      {"[profile.\"a b\"]\n", "1:10: a profile's name holds letters"},
      {"[button]\n3 = \"nope\"\n", "2:5: no profile 'nope' (add [profile.nope])"},
      {"[button]\n256 = \"document\"\n", "2:1: a button is 'default' or a press code"},
      {"[button]\ndefault = 2\n", "2:11: a button names a profile"},
      {"colour = 1\n", "1:1: unknown key 'colour'"},
      {"[profile.x\n", "1:11: "},
  };
  for (const FaultCase& c : cases) {
    const std::string path = Write("fault.toml", c.text);
    Settings settings = BuiltInSettings();
    std::string error;
    EXPECT_FALSE(ReadSettingsFile(path, &settings, &error)) << c.text;
    // rfind with position 0 can match only at the start, so this is a prefix test. A row may
    // therefore stop in the middle of a message.
    EXPECT_EQ(error.rfind(path + ":" + c.error, 0), 0u) << c.text << " gave: " << error;
    // The one profile is the built-in document. The rows that open [profile.x] before their fault
    // would make it two if the reader changed the settings as it went.
    EXPECT_EQ(settings.profiles.size(), 1u) << c.text;  // nothing of a faulty file is kept
  }
}

TEST_F(SettingsFile, AMissingOrEndlessFileIsRefused) {
  Settings settings = BuiltInSettings();
  std::string error;
  EXPECT_FALSE(ReadSettingsFile(folder_ + "/none.toml", &settings, &error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  // Reading /dev/zero never reaches an end, so the reader has to stop at its size limit and cannot
  // rely on end of file.
  EXPECT_FALSE(ReadSettingsFile("/dev/zero", &settings, &error));
  EXPECT_NE(error.find("larger than 1 MiB"), std::string::npos) << error;
}

TEST(ProfileForPress, TakesTheButtonsMappingThenTheDefaultThenTheBuiltInProfile) {
  Settings settings = BuiltInSettings();
  settings.profiles["photo"] = Profile{};
  // Only press code 2 has a mapping of its own here. Code 1 falls to the default button's entry,
  // and with that erased code 7 still gets document.
  settings.buttons[2] = {"photo"};
  std::string name;
  ASSERT_NE(ProfileForPress(settings, 2, &name), nullptr);
  EXPECT_EQ(name, "photo");
  ASSERT_NE(ProfileForPress(settings, 1, &name), nullptr);
  EXPECT_EQ(name, "document");
  settings.buttons.erase(kDefaultButton);
  ASSERT_NE(ProfileForPress(settings, 7, &name), nullptr);
  EXPECT_EQ(name, "document");
}

TEST(FileNamePattern, FillsDateTimeAndCounter) {
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so 11 is December.
  local.tm_year = 2024 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 18;
  local.tm_hour = 14;
  local.tm_min = 30;
  local.tm_sec = 5;
  // A negative value lets mktime work out whether summer time applies. The fields are local time,
  // so the expected name is the same in whichever time zone the test runs.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  EXPECT_EQ(FillFileNamePattern("scan-%Y-%m-%d-%H%M%S", when, 1), "scan-2024-12-18-143005");
  // The counter is padded to three digits, 7 giving 007, and %% becomes a single percent sign.
  EXPECT_EQ(FillFileNamePattern("page-{counter}-100%%", when, 7), "page-007-100%");
  EXPECT_TRUE(HasCounter("a{counter}"));
  EXPECT_FALSE(HasCounter("a{count}"));
  // An empty string means that the pattern is accepted; otherwise the string is the complaint.
  EXPECT_EQ(CheckFileNamePattern("scan-%Y{counter}"), "");
  EXPECT_NE(CheckFileNamePattern(""), "");
  EXPECT_NE(CheckFileNamePattern("trailing%"), "");
  EXPECT_NE(CheckFileNamePattern(std::string(201, 'a')), "");
}

}  // namespace
}  // namespace pushscan::cli
