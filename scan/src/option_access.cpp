// Finding SANE options by name and setting them from text, checked against their type and constraint.
#include "scan/src/option_access.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pushscan::scan {
namespace {

// Turns text into SANE option values and back. SetOptionText finds an option by name, refuses it
// when inactive or read-only, then goes by its type: strings are matched to the offered list,
// buttons are pressed without a value, and the rest is parsed into words, set and read back to see
// whether the backend took others. Values are set through Control, which turns a SANE status into
// a ScanStatus and a message. Descriptors are looked up anew for each call, since setting one
// option can change others.
bool ParseBool(const std::string& text, SANE_Word* value) {
  static const char* const kTrue[] = {"yes", "true", "on", "1"};
  static const char* const kFalse[] = {"no", "false", "off", "0"};
  for (const char* word : kTrue) {
    if (strcasecmp(text.c_str(), word) == 0) return (*value = SANE_TRUE), true;
  }
  for (const char* word : kFalse) {
    if (strcasecmp(text.c_str(), word) == 0) return (*value = SANE_FALSE), true;
  }
  return false;
}

bool ParseNumber(const std::string& text, SANE_Value_Type type, SANE_Word* value) {
  // Without this an empty text would pass as 0, because end would already stand at the terminator.
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  if (type == SANE_TYPE_INT) {
    long number = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number, so "300dpi" is refused. The limits matter where long is
    // wider than SANE_Word, as strtol then sets no errno for 3000000000.
    if (errno != 0 || *end != '\0' || number < -2147483647L || number > 2147483647L) return false;
    *value = static_cast<SANE_Word>(number);
    return true;
  }
  double number = std::strtod(text.c_str(), &end);
  // strtod also reads "inf" and "nan"; FixedFromNumber refuses those.
  return errno == 0 && *end == '\0' && FixedFromNumber(number, value);
}

// Words separated by commas; one word fills every element of an array option.
bool ParseWords(const SANE_Option_Descriptor& option, const std::string& text,
                std::vector<SANE_Word>* words) {
  // The descriptor gives the size in bytes: 8 bytes are two words of 4.
  std::size_t count = static_cast<std::size_t>(option.size) / sizeof(SANE_Word);
  if (count == 0) return false;
  words->clear();
  std::size_t start = 0;
  // The test lets start equal the size, so the "1," of a trailing comma yields an empty last item,
  // which is refused.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    SANE_Word word = 0;
    bool ok = option.type == SANE_TYPE_BOOL ? ParseBool(item, &word)
                                            : ParseNumber(item, option.type, &word);
    if (!ok) return false;
    words->push_back(word);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // With a count of 2, "200" becomes 200,200 and "200,150" stays as it is, while three words are
  // refused.
  if (words->size() == 1) words->resize(count, words->front());
  return words->size() == count;
}

std::string FixedText(SANE_Word value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", SANE_UNFIX(value));
  return text;
}

std::string WordText(const SANE_Option_Descriptor& option, SANE_Word value) {
  return option.type == SANE_TYPE_FIXED ? FixedText(value) : std::to_string(value);
}

// The value must point to as many bytes as the option's size, or be null for a button. Both detail
// and info may be null.
ScanStatus Control(SANE_Handle handle, int index, void* value, std::string* detail,
                   const char* name, SANE_Int* info = nullptr) {
  SANE_Int ignored = 0;
  SANE_Status status =
      sane_control_option(handle, index, SANE_ACTION_SET_VALUE, value, info ? info : &ignored);
  if (status == SANE_STATUS_GOOD) return kScanOk;
  if (detail != nullptr)
    *detail = std::string("the scanner refused option '") + name + "': " + sane_strstatus(status);
  // An invalid value is the caller's to correct, so it is told apart from failures of the device.
  return status == SANE_STATUS_INVAL ? kScanBadOption : ScanStatusFromSane(status);
}

// The words the option holds now, empty when it cannot be read.
std::vector<SANE_Word> ReadWords(SANE_Handle handle, int index,
                                 const SANE_Option_Descriptor& option) {
  std::vector<SANE_Word> words(static_cast<std::size_t>(option.size) / sizeof(SANE_Word), 0);
  if (words.empty() || sane_control_option(handle, index, SANE_ACTION_GET_VALUE, words.data(),
                                           nullptr) != SANE_STATUS_GOOD)
    words.clear();
  return words;
}

// "200" for equal words, else "200,150".
std::string WordsText(const SANE_Option_Descriptor& option, const std::vector<SANE_Word>& words) {
  // words must not be empty, as the first one is written out in either case; SetWords checks this
  // before calling.
  bool same = std::all_of(words.begin(), words.end(), [&](SANE_Word w) { return w == words[0]; });
  std::string text;
  for (std::size_t i = 0; i < (same ? 1 : words.size()); ++i)
    text += (i == 0 ? "" : ",") + WordText(option, words[i]);
  return text;
}

// The words set and what the backend made of them: a note when it took others.
ScanStatus SetWords(SANE_Handle handle, int index, const SANE_Option_Descriptor& option,
                    const std::string& text, std::vector<SANE_Word> words, std::string* detail,
                    std::vector<std::string>* notes) {
  SANE_Int info = 0;
  // Copied because the backend may write the values it took back into the buffer.
  std::vector<SANE_Word> asked = words;
  ScanStatus status = Control(handle, index, words.data(), detail, option.name, &info);
  if (status != kScanOk || notes == nullptr) return status;
  std::vector<SANE_Word> took = ReadWords(handle, index, option);
  // Comparing the words shows what was really taken; the backend's inexact flag decides only when
  // they cannot be read back.
  bool changed = took.empty() ? (info & SANE_INFO_INEXACT) != 0 : took != asked;
  if (!changed) return kScanOk;
  std::string value = took.empty() ? "another value" : WordsText(option, took);
  notes->push_back("option '" + std::string(option.name) + "': asked " + text +
                   ", the scanner took " + value);
  return kScanOk;
}

// A string-list value matched without regard to case, so "color" finds "Color".
ScanStatus SetString(SANE_Handle handle, int index, const SANE_Option_Descriptor& option,
                     const std::string& text, std::string* detail) {
  std::string value = text;
  if (option.constraint_type == SANE_CONSTRAINT_STRING_LIST) {
    bool found = false;
    for (const std::string& offered : OfferedStrings(option)) {
      // The backend's own spelling is sent, not the one typed.
      if (strcasecmp(offered.c_str(), text.c_str()) == 0) value = offered, found = true;
    }
    if (!found) {
      *detail = "option '" + std::string(option.name) + "' takes " + DescribeOffered(option) +
                ", not '" + text + "'";
      return kScanBadOption;
    }
  }
  // The size includes the terminating zero, so an option of 8 bytes takes at most 7 characters.
  // The buffer below starts as zeros, which supplies that terminator.
  if (option.size <= 0 || value.size() >= static_cast<std::size_t>(option.size)) {
    *detail = "the value for option '" + std::string(option.name) + "' is too long";
    return kScanBadOption;
  }
  std::vector<char> buffer(static_cast<std::size_t>(option.size), '\0');
  std::memcpy(buffer.data(), value.data(), value.size());
  return Control(handle, index, buffer.data(), detail, option.name);
}

}  // namespace

int FindOption(SANE_Handle handle, const char* name, const SANE_Option_Descriptor** descriptor) {
  // Option 0 holds the number of options in SANE, so the search starts at 1. A null descriptor
  // marks the end of the list.
  for (int index = 1;; ++index) {
    const SANE_Option_Descriptor* option = sane_get_option_descriptor(handle, index);
    if (option == nullptr) return -1;
    if (option->name != nullptr && std::strcmp(option->name, name) == 0 &&
        option->type != SANE_TYPE_GROUP) {
      *descriptor = option;
      return index;
    }
  }
}

std::vector<std::string> OfferedStrings(const SANE_Option_Descriptor& option) {
  std::vector<std::string> offered;
  if (option.constraint_type != SANE_CONSTRAINT_STRING_LIST ||
      option.constraint.string_list == nullptr)
    return offered;
  // The list has no count and ends with a null pointer.
  for (const SANE_String_Const* item = option.constraint.string_list; *item != nullptr; ++item)
    offered.emplace_back(*item);
  return offered;
}

std::string DescribeOffered(const SANE_Option_Descriptor& option) {
  std::string text;
  if (option.constraint_type == SANE_CONSTRAINT_STRING_LIST) {
    for (const std::string& item : OfferedStrings(option))
      text += (text.empty() ? "" : ", ") + item;
  } else if (option.constraint_type == SANE_CONSTRAINT_RANGE &&
             option.constraint.range != nullptr) {
    text = WordText(option, option.constraint.range->min) + ".." +
           WordText(option, option.constraint.range->max);
  } else if (option.constraint_type == SANE_CONSTRAINT_WORD_LIST &&
             option.constraint.word_list != nullptr) {
    // Element 0 of a SANE word list is its length, so the values run from 1 up to and including
    // that number.
    for (SANE_Int i = 1; i <= option.constraint.word_list[0]; ++i) {
      text += (i == 1 ? "" : ", ") + WordText(option, option.constraint.word_list[i]);
    }
  }
  // Covers options without a constraint as well as empty lists, so that a message still reads as a
  // sentence.
  return text.empty() ? "a value of its type" : text;
}

ScanStatus SetOptionWord(SANE_Handle handle, int index, SANE_Word value) {
  const SANE_Option_Descriptor* option = sane_get_option_descriptor(handle, index);
  if (option == nullptr) return kScanBadOption;
  // Fills each element of an array option with the same value, and holds at least one word even
  // when the size is smaller, so the backend gets a valid pointer.
  std::vector<SANE_Word> words(
      std::max<std::size_t>(1, static_cast<std::size_t>(option->size) / sizeof(SANE_Word)), value);
  return Control(handle, index, words.data(), nullptr, option->name);
}

bool FixedFromNumber(double number, SANE_Word* value) {
  // SANE_FIX multiplies by 65536 into an int: beyond that it wraps (65537 dpi would be 1).
  double scaled = number * (1 << SANE_FIXED_SCALE_SHIFT);
  // Checked before the cast, since converting a double beyond the range of int is undefined. 200
  // becomes 13107200 and passes; 32768 becomes 2147483648 and is refused. Fractions finer than
  // 1/65536 are cut off.
  if (!std::isfinite(number) || scaled > 2147483647.0 || scaled < -2147483648.0) return false;
  *value = static_cast<SANE_Word>(scaled);
  return true;
}

ScanStatus SetOptionText(SANE_Handle handle, const char* name, const std::string& text,
                         std::string* detail, std::vector<std::string>* notes) {
  const SANE_Option_Descriptor* option = nullptr;
  int index = FindOption(handle, name, &option);
  if (index < 0) {
    *detail = std::string("the scanner has no option '") + name + "'";
    return kScanBadOption;
  }
  // What is active can depend on other options, so the order in which options are set can decide
  // whether this passes.
  if (!SANE_OPTION_IS_ACTIVE(option->cap) || !SANE_OPTION_IS_SETTABLE(option->cap)) {
    *detail = std::string("option '") + name + "' cannot be set now (it is inactive or read-only)";
    return kScanBadOption;
  }
  if (option->type == SANE_TYPE_STRING) return SetString(handle, index, *option, text, detail);
  // A button carries no value, so the text is ignored.
  if (option->type == SANE_TYPE_BUTTON) return Control(handle, index, nullptr, detail, name);
  std::vector<SANE_Word> words;
  // Nothing reaches the scanner unless every word parses and their number fits. The constraint is
  // left to the backend, which may refuse the value or round it.
  if (!ParseWords(*option, text, &words)) {
    *detail = std::string("option '") + name + "' takes " + DescribeOffered(*option) + ", not '" +
              text + "'";
    return kScanBadOption;
  }
  return SetWords(handle, index, *option, text, std::move(words), detail, notes);
}

std::string ReadOptionString(SANE_Handle handle, const char* name) {
  const SANE_Option_Descriptor* option = nullptr;
  int index = FindOption(handle, name, &option);
  if (index < 0 || option->type != SANE_TYPE_STRING || option->size <= 0) return "";
  // The extra byte stays zero, so the text ends even if the backend fills the whole size.
  std::vector<char> buffer(static_cast<std::size_t>(option->size) + 1, '\0');
  if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) !=
      SANE_STATUS_GOOD)
    return "";
  return buffer.data();
}

}  // namespace pushscan::scan
