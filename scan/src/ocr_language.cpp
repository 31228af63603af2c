// Whether OCR can run: the engine's library found, a language's name checked and its data file looked for.
#include <unistd.h>

#include <cstdlib>

#include "scan/ocr.h"
#include "scan/src/tesseract_library.h"

namespace pushscan::scan {
namespace {

// Where Debian's tesseract-ocr-LANG packages put their data.
constexpr char kSystemDataDir[] = "/usr/share/tesseract-ocr/5/tessdata";

bool Readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

// Accepts names joined by plus signs, such as "eng+deu", and refuses "+eng", "eng++deu" and
// "eng+". Dots and slashes are refused too, so a name joined to the data folder cannot lead out of
// it.
bool ValidOcrLanguage(const std::string& language) {
  if (language.empty() || language.size() > 200) return false;
  bool partStart = true;
  for (char c : language) {
    bool word =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (c == '+' && !partStart) {
      partStart = true;
    } else if (word) {
      partStart = false;
    } else {
      return false;
    }
  }
  return !partStart;
}

bool OcrEngineAvailable() { return LoadTesseract() != nullptr; }

std::string OcrDataDir() {
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  return prefix != nullptr && *prefix != '\0' ? prefix : kSystemDataDir;
}

std::vector<std::string> MissingOcrLanguages(const std::string& language) {
  // An invalid name comes back whole as the missing one and is not built into a path.
  if (!ValidOcrLanguage(language)) return {language};
  std::string dir = OcrDataDir();
  std::vector<std::string> missing;
  // For "eng+deu" the first pass takes 0 to 3, the second starts at 4 and ends at 7, and start
  // becomes 8, past the size, which ends the loop.
  for (std::size_t start = 0; start <= language.size();) {
    std::size_t plus = language.find('+', start);
    if (plus == std::string::npos) plus = language.size();
    std::string one = language.substr(start, plus - start);
    std::string name = one + ".traineddata";
    // The folder may hold the data files itself or have them in a tessdata folder below it.
    if (!Readable(dir + "/" + name) && !Readable(dir + "/tessdata/" + name)) missing.push_back(one);
    start = plus + 1;
  }
  return missing;
}

bool OcrLanguageAvailable(const std::string& language) {
  return ValidOcrLanguage(language) && MissingOcrLanguages(language).empty();
}

}  // namespace pushscan::scan
