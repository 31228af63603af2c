// Finding SANE options by name and reading or writing their values (private to scan/).
#pragma once

#include <string>
#include <vector>

#include <sane/sane.h>

#include "scan/scan_status.h"

namespace pushscan::scan {

// The option's index and descriptor, or -1 when the backend has no such option.
int FindOption(SANE_Handle handle, const char* name, const SANE_Option_Descriptor** descriptor);

// The strings of a string-list constraint (empty for any other constraint).
std::vector<std::string> OfferedStrings(const SANE_Option_Descriptor& option);

// The offered values written out for a message: "Gray, Color" or "50..1200".
std::string DescribeOffered(const SANE_Option_Descriptor& option);

// Sets one value from its text, parsed by the option's type; detail says why
// not. A value beyond what the type holds is refused, never wrapped. When the
// backend takes another value than asked (its constraint, its steps), notes
// gets "option 'NAME': asked TEXT, the scanner took VALUE" (when not null).
ScanStatus SetOptionText(SANE_Handle handle, const char* name, const std::string& text,
                         std::string* detail, std::vector<std::string>* notes = nullptr);

// The SANE_Fixed of number, false when it is beyond what SANE_Fixed holds.
bool FixedFromNumber(double number, SANE_Word* value);

// Sets a word (bool, int or fixed) option.
ScanStatus SetOptionWord(SANE_Handle handle, int index, SANE_Word value);

// Reads a string option's value ("" when it cannot).
std::string ReadOptionString(SANE_Handle handle, const char* name);

}  // namespace pushscan::scan
