// Result codes of the command protocol and the path engine in plain words, for messages to people.
#include "host/cli/status_words.h"

#include <string_view>

#include "xmlpath/xmlpath.h"

namespace pushscan::cli {
namespace {

struct Words {
  std::int32_t code;
  const char* words;
};

constexpr Words kEngineWords[] = {
    {kPathErrParam, "a value the engine needs is missing or empty"},
    {kPathErrNoDeclaration, "there is no XML declaration (\"<?xml\" and a space)"},
    {kPathErrDeclarationNotAtStart, "the XML declaration is not at the first byte"},
    {kPathErrTooShort, "the document is too short, or a \"<!\" has nothing after it"},
    {kPathErrUnterminated, "a tag, a CDATA section or a text is not closed"},
    {kPathErrBadMarkup, "a \"<\" starts no known markup, or a tag's name cannot be read"},
    {kPathErrBadAttribute,
     "an attribute has no value, a space in its name or a \"<\" in its value"},
    {kPathErrNoPath, "a path is empty"},
    {kPathErrEndTagMismatch, "an end tag does not close the element being read"},
    {kPathErrNoMemory, "memory ran out"},
    {kPathErrNoRoom, "the rewritten document would pass 1024 bytes"},
    {kPathErrWrongRoot, "the root element is not cmd"},
};

constexpr Words kStatusWords[] = {
    {kStatusOk, "the device accepted the command"},
    {kStatusNoMemory, "memory ran out"},
    {kStatusFailed, "the document could not be made or read"},
    {kStatusServiceMismatch, "the answer is not for the scan service"},
    {kStatusSequenceError, "the device refused the command: it came out of sequence"},
    {kStatusParameterError, "the device refused the command: a value in it is wrong"},
    {kStatusNotSupportedService, "the device refused the command: it does not offer the service"},
    {kStatusNotSupportedOperation,
     "the device refused the command: it does not know the operation"},
    {kStatusIllegalJobID, "the device refused the job id"},
    {kStatusNoADFDocumentError, "the device refused the job: no document is in the feeder"},
    {kStatusMismatchDocumentSizeError,
     "the device refused the job: the document's size does not match"},
    {kStatusADFCoverOpenError, "the device refused the job: the feeder's cover is open"},
    {kStatusDocumentTooLongError, "the device refused the job: the document is too long"},
    {kStatusADFDocumentJamError, "the device refused the job: a document is jammed in the feeder"},
    {kStatusScannerCarriageLockError,
     "the device refused the job: the scanner's carriage is locked"},
    {kStatusWarmUpError, "the device refused the job: it is warming up"},
    {kStatusDeviceCheckError, "the device refused the job: it needs checking"},
    {kStatusPCScanning, "the device refused the job: it is scanning for a computer"},
    {kStatusDeviceBusy, "the device refused the job: it is busy"},
    {kStatusPowerOnInitializing, "the device refused the job: it is still starting up"},
    {kStatusOtherDetail, "the device refused the command for a reason it does not name"},
    {kStatusRetryCommand, "the device asks for the command again"},
};

const char* Find(const Words* table, std::size_t count, std::int32_t code) {
  for (std::size_t i = 0; i < count; ++i) {
    if (table[i].code == code) return table[i].words;
  }
  return nullptr;
}

}  // namespace

std::string EngineResultInWords(std::int32_t result) {
  if (result == 0) return "done";
  const char* words = Find(kEngineWords, std::size(kEngineWords), result);
  return words != nullptr ? words : "the engine gave an unknown result";
}

std::string StatusInWords(ProtocolStatus status) {
  if (const char* words = Find(kStatusWords, std::size(kStatusWords), status)) return words;
  // Engine code -n arrives as 65536 - n.
  const std::int32_t engine = static_cast<std::int32_t>(status) - 65536;
  if (Find(kEngineWords, std::size(kEngineWords), engine) != nullptr)
    return EngineResultInWords(engine);
  return "the command failed with an unknown status";
}

bool IsDeviceStatus(ProtocolStatus status) {
  return status == kStatusOk || (status >= kStatusServiceMismatch && status <= kStatusRetryCommand);
}

std::string StatusCode(ProtocolStatus status) {
  return " (status " + std::to_string(status) + ", " + ProtocolStatusName(status) + ")";
}

std::string EngineCode(std::int32_t result) {
  const ProtocolStatus low =
      static_cast<ProtocolStatus>(result);  // named as it arrives in a status
  return " (result " + std::to_string(result) + ", " +
         (result < 0 ? ProtocolStatusName(low) : "done") + ")";
}

}  // namespace pushscan::cli
