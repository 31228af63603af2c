// The keys of a profile: how each is read from the file, checked, and shown again.
#include "host/settings/settings_values.h"

#include <array>
#include <cctype>
#include <sstream>

#include "host/settings/file_name_pattern.h"

namespace pushscan::cli {
namespace {

// Checks the values of a profile's keys, stores them with their origin, and turns them back into
// text and JSON. A table pairs each key with a reader function; FindSettingField finds the entry
// and the caller runs its reader. A reader checks into a local first and calls Put when the value
// is accepted, so a refused value leaves the profile unchanged and explains itself in *why.
// ShowProfile goes the other way with its own list of the same keys in the same order, so a new
// key has to be added in both places.
constexpr int kHighestResolution = 19200;
constexpr int kLongestBatch = 3600;

// The comma expression stores the message and yields false, so a check can fail in a single
// return.
bool Fail(std::string* why, std::string text) { return (*why = std::move(text)), false; }

// The bytes are taken as unsigned: with a signed char, UTF-8 bytes from 0x80 up would be negative
// and count as below 0x20. Tabs and line breaks are refused too.
bool NoControl(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// A text value, without control characters.
bool ReadText(const toml::node& value, std::string* text, std::string* why) {
  std::optional<std::string> read = value.value_exact<std::string>();
  if (!read) return Fail(why, "must be a text in double quotes");
  if (!NoControl(*read)) return Fail(why, "may not hold control characters");
  *text = std::move(*read);
  return true;
}

// A text that is one of words.
template <std::size_t N>
bool ReadWord(const toml::node& value, const std::array<const char*, N>& words, std::string* text,
              std::string* why) {
  // *text is filled before the word is known to be allowed, so after a failure it holds the
  // refused word. ReadTextField passes a local and drops it then.
  if (!ReadText(value, text, why)) return false;
  std::string list;
  for (const char* word : words) {
    if (*text == word) return true;
    // The list is built during the search and is complete just when no word matched, which is when
    // the message needs it: "'x' is none of manual, none".
    list += (list.empty() ? "" : ", ") + std::string(word);
  }
  return Fail(why, "'" + *text + "' is none of " + list);
}

// Both bounds are allowed values. A float such as 300.0 is refused, since value_exact does not
// convert.
bool ReadWhole(const toml::node& value, int low, int high, int* number, std::string* why) {
  std::optional<std::int64_t> read = value.value_exact<std::int64_t>();
  if (!read) return Fail(why, "must be a whole number");
  // Compared as 64 bits before narrowing; cast first, 4294967297 would become 1 and pass.
  if (*read < low || *read > high)
    return Fail(why, std::to_string(*read) + " is not from " + std::to_string(low) + " to " +
                         std::to_string(high));
  *number = static_cast<int>(*read);
  return true;
}

// Value and origin are replaced together, so the origin shown for a setting is that of its current
// value.
template <typename T>
void Put(Setting<T>* setting, T value, const Origin& origin) {
  setting->value = std::move(value);
  setting->origin = origin;
}

// A text key stored in member once Check accepts it.
template <Setting<std::string> Profile::*Member,
          bool (*Check)(const toml::node&, std::string*, std::string*)>
bool ReadTextField(const toml::node& value, const Origin& origin, Profile* profile,
                   std::string* why) {
  std::string text;
  if (!Check(value, &text, why)) return false;
  Put(&(profile->*Member), std::move(text), origin);
  return true;
}

// The member and its bounds are template arguments, so each use becomes a plain function with the
// signature SettingField::read needs, without a hand-written reader per key.
template <Setting<int> Profile::*Member, int Low, int High>
bool ReadWholeField(const toml::node& value, const Origin& origin, Profile* profile,
                    std::string* why) {
  int number = 0;
  if (!ReadWhole(value, Low, High, &number, why)) return false;
  Put(&(profile->*Member), number, origin);
  return true;
}

bool ReadNonEmpty(const toml::node& value, std::string* text, std::string* why) {
  return ReadText(value, text, why) && (!text->empty() || Fail(why, "may not be empty"));
}

bool ReadFileName(const toml::node& value, std::string* text, std::string* why) {
  if (!ReadText(value, text, why)) return false;
  // The checker answers with a description of the problem; an empty one means the pattern is
  // accepted.
  std::string problem = CheckFileNamePattern(*text);
  return problem.empty() || Fail(why, problem);
}

bool ReadLanguage(const toml::node& value, std::string* text, std::string* why) {
  // false switches the key off and is stored as an empty text. true falls through to ReadText,
  // which refuses it as not being a text.
  if (std::optional<bool> off = value.value_exact<bool>(); off && !*off) return text->clear(), true;
  if (!ReadText(value, text, why)) return false;
  for (unsigned char c : *text)
    if (!std::isalnum(c) && c != '_' && c != '+')
      return Fail(why, "a language is a tesseract name such as \"eng\" or \"deu+eng\"");
  // An empty text passes the loop above without a look, so it is refused here; otherwise "" would
  // mean the same as false.
  return !text->empty() || Fail(why, "a language is a tesseract name such as \"eng\"");
}

// The list replaces the profile's earlier options as a whole, with no merging by name; an empty
// list therefore clears them.
bool ReadOptions(const toml::node& value, const Origin& origin, Profile* profile,
                 std::string* why) {
  const toml::array* list = value.as_array();
  if (list == nullptr) return Fail(why, "must be a list of texts such as [\"br-x=200\"]");
  std::vector<std::pair<std::string, std::string>> options;
  for (const toml::node& entry : *list) {
    std::string text;
    if (!ReadText(entry, &text, why)) return false;
    // The first '=' splits the entry: "a=b=c" gives the name "a" and the value "b=c". "a=" is
    // taken with an empty value, while "=5" has no name and is refused.
    const std::size_t equals = text.find('=');
    if (equals == 0 || equals == std::string::npos)
      return Fail(why, "'" + text + "' is not NAME=VALUE");
    options.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  Put(&profile->options, std::move(options), origin);
  return true;
}

bool ReadSkipBlank(const toml::node& value, const Origin& origin, Profile* profile,
                   std::string* why) {
  if (std::optional<bool> on = value.value_exact<bool>()) {
    // Off is stored as -1, because 0 is itself a share that may be set. ShowProfile tells the two
    // apart by the sign.
    Put(&profile->skipBlank, *on ? kDefaultBlankPercent : -1.0, origin);
    return true;
  }
  std::optional<double> percent = value.value<double>();  // an integer is taken too
  if (!percent || *percent < 0 || *percent > 100)
    return Fail(why, "must be true, false or a share of ink in percent from 0 to 100");
  Put(&profile->skipBlank, *percent, origin);
  return true;
}

// The size must equal the number of words. A larger one would compile and leave a null pointer at
// the end, which ReadWord would then compare with the text.
constexpr std::array<const char*, 3> kFormats = {"pdf", "png", "jpeg"};
constexpr std::array<const char*, 3> kModes = {"color", "gray", "lineart"};
constexpr std::array<const char*, 3> kSources = {"flatbed", "adf", "duplex"};
constexpr std::array<const char*, 2> kDuplex = {"manual", "none"};

// This and the three functions after it bind a word list to ReadWord, giving the three-parameter
// form that ReadTextField accepts as its Check.
bool ReadFormat(const toml::node& v, std::string* t, std::string* why) {
  return ReadWord(v, kFormats, t, why);
}
bool ReadMode(const toml::node& v, std::string* t, std::string* why) {
  return ReadWord(v, kModes, t, why);
}
bool ReadSource(const toml::node& v, std::string* t, std::string* why) {
  return ReadWord(v, kSources, t, why);
}
bool ReadDuplex(const toml::node& v, std::string* t, std::string* why) {
  return ReadWord(v, kDuplex, t, why);
}

// The order here is the order of the keys in the message about an unknown one. "command" uses
// plain ReadText, so unlike "device" and "folder" it may be empty.
const SettingField kFields[] = {
    {"device", ReadTextField<&Profile::device, ReadNonEmpty>},
    {"format", ReadTextField<&Profile::format, ReadFormat>},
    {"resolution", ReadWholeField<&Profile::resolution, 1, kHighestResolution>},
    {"mode", ReadTextField<&Profile::mode, ReadMode>},
    {"source", ReadTextField<&Profile::source, ReadSource>},
    {"folder", ReadTextField<&Profile::folder, ReadNonEmpty>},
    {"file-name", ReadTextField<&Profile::fileName, ReadFileName>},
    {"options", ReadOptions},
    {"ocr", ReadTextField<&Profile::ocr, ReadLanguage>},
    {"skip-blank", ReadSkipBlank},
    {"batch", ReadWholeField<&Profile::batch, 0, kLongestBatch>},
    {"duplex", ReadTextField<&Profile::duplex, ReadDuplex>},
    {"command", ReadTextField<&Profile::command, ReadText>},
};

}  // namespace

// The result points into the static table: it stays valid for the whole run and is not the
// caller's to free.
const SettingField* FindSettingField(std::string_view key) {
  for (const SettingField& field : kFields)
    if (key == field.key) return &field;
  return nullptr;
}

std::string SettingFieldNames() {
  std::string names;
  for (const SettingField& field : kFields)
    names += (names.empty() ? "" : ", ") + std::string(field.key);
  return names;
}

// toml++ writes the value itself, so quotes and backslashes in the text follow TOML's own rules.
std::string TomlQuoted(const std::string& text) {
  std::ostringstream out;
  out << toml::value<std::string>(text);
  return out.str();
}

// Takes 1 to 64 characters. A quoted TOML key may hold spaces or dots, so the characters need this
// check of their own.
bool IsProfileName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

bool ParseButtonCode(std::string_view key, int* code) {
  if (key == "default") return (*code = kDefaultButton), true;
  // At most three digits keeps the number at 999 or less, so it cannot overflow before the test
  // against 255. Leading zeros are taken: "007" gives 7. *code is written on success alone.
  if (key.empty() || key.size() > 3) return false;
  int number = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number > 255) return false;
  *code = number;
  return true;
}

// Each entry carries the value twice, as TOML text and as JSON of its natural type, so a
// resolution of 300 is a number in JSON and not "300".
std::vector<ShownSetting> ShowProfile(const Profile& p) {
  auto text = [](const char* key, const Setting<std::string>& s) {
    return ShownSetting{key, TomlQuoted(s.value), s.value, s.origin.where};
  };
  auto whole = [](const char* key, const Setting<int>& s) {
    return ShownSetting{key, std::to_string(s.value), s.value, s.origin.where};
  };
  std::string options = "[";
  nlohmann::ordered_json optionList = nlohmann::ordered_json::array();
  for (const auto& [name, value] : p.options.value) {
    // The text starts as "[", so a length above 1 means an entry is already there and a comma is
    // due. Options a=1 and b=2 become a list of two quoted texts, in their stored order.
    options += (options.size() > 1 ? ", " : "") + TomlQuoted(name + "=" + value);
    optionList.push_back(name + "=" + value);
  }
  options += "]";
  // A negative share is shown as false in both forms. A file's true was stored as the default
  // percentage, so it is shown as that number.
  const bool skip = p.skipBlank.value >= 0;
  // A stream prints 0.5 as "0.5", where std::to_string would give "0.500000".
  std::ostringstream percent;
  percent << p.skipBlank.value;
  return {text("device", p.device),
          text("format", p.format),
          whole("resolution", p.resolution),
          text("mode", p.mode),
          text("source", p.source),
          text("folder", p.folder),
          text("file-name", p.fileName),
          {"options", options, optionList, p.options.origin.where},
          text("ocr", p.ocr),
          {"skip-blank", skip ? percent.str() : "false",
           skip ? nlohmann::ordered_json(p.skipBlank.value) : nlohmann::ordered_json(false),
           p.skipBlank.origin.where},
          whole("batch", p.batch),
          text("duplex", p.duplex),
          text("command", p.command)};
}

}  // namespace pushscan::cli
