// Whether OCR can read a language: the check behind pushscan scan --ocr and pushscan doctor.
#pragma once

#include <string>
#include <vector>

namespace pushscan::scan {

// True for a name OCR may be asked for: one or more language codes of
// letters, digits and '_' joined by '+' ("eng", "deu+eng", "chi_sim"); no
// path, since the name becomes a file name.
bool ValidOcrLanguage(const std::string& language);

// True when every language of a valid name has its data installed, as
// libtesseract will look for it: $TESSDATA_PREFIX when set, else the
// system's tessdata folder (Debian's tesseract-ocr-LANG packages).
bool OcrLanguageAvailable(const std::string& language);

// The languages of a valid name whose data is not installed, in its order
// ("deu+eng" without German: {"deu"}); a name that is not valid, whole.
std::vector<std::string> MissingOcrLanguages(const std::string& language);

// True when libtesseract (Debian's libtesseract5) can be loaded: OCR's
// engine, opened only when a scan asks for OCR.
bool OcrEngineAvailable();

// The folder where OcrLanguageAvailable looks, for a message.
std::string OcrDataDir();

}  // namespace pushscan::scan
