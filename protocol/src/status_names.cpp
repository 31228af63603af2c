// ProtocolStatusName: the constant's name for a status or for an engine code passed up.
#include <cstdint>

#include "protocol/protocol.h"
#include "protocol/src/engine_holders.h"
#include "xmlpath/xmlpath.h"

namespace pushscan {
namespace {

struct StatusName {
  ProtocolStatus status;
  const char* name;
};

#define PUSHSCAN_NAMED(constant) \
  { constant, #constant }

// A new status needs a row here, or its name comes out as "unknown".
constexpr StatusName kStatusNames[] = {
    PUSHSCAN_NAMED(kStatusOk),
    PUSHSCAN_NAMED(kStatusNoMemory),
    PUSHSCAN_NAMED(kStatusFailed),
    PUSHSCAN_NAMED(kStatusServiceMismatch),
    PUSHSCAN_NAMED(kStatusSequenceError),
    PUSHSCAN_NAMED(kStatusParameterError),
    PUSHSCAN_NAMED(kStatusNotSupportedService),
    PUSHSCAN_NAMED(kStatusNotSupportedOperation),
    PUSHSCAN_NAMED(kStatusIllegalJobID),
    PUSHSCAN_NAMED(kStatusNoADFDocumentError),
    PUSHSCAN_NAMED(kStatusMismatchDocumentSizeError),
    PUSHSCAN_NAMED(kStatusADFCoverOpenError),
    PUSHSCAN_NAMED(kStatusDocumentTooLongError),
    PUSHSCAN_NAMED(kStatusADFDocumentJamError),
    PUSHSCAN_NAMED(kStatusScannerCarriageLockError),
    PUSHSCAN_NAMED(kStatusWarmUpError),
    PUSHSCAN_NAMED(kStatusDeviceCheckError),
    PUSHSCAN_NAMED(kStatusPCScanning),
    PUSHSCAN_NAMED(kStatusDeviceBusy),
    PUSHSCAN_NAMED(kStatusPowerOnInitializing),
    PUSHSCAN_NAMED(kStatusOtherDetail),
    PUSHSCAN_NAMED(kStatusRetryCommand),
};

// Codes stay signed, as the engine returns them, and are folded only during the lookup.
struct EngineName {
  std::int32_t code;
  const char* name;
};

// The negative engine codes; the positive ones never leave the engine.
constexpr EngineName kEngineNames[] = {
    PUSHSCAN_NAMED(kPathErrParam),
    PUSHSCAN_NAMED(kPathErrNoDeclaration),
    PUSHSCAN_NAMED(kPathErrDeclarationNotAtStart),
    PUSHSCAN_NAMED(kPathErrTooShort),
    PUSHSCAN_NAMED(kPathErrUnterminated),
    PUSHSCAN_NAMED(kPathErrBadMarkup),
    PUSHSCAN_NAMED(kPathErrBadAttribute),
    PUSHSCAN_NAMED(kPathErrNoPath),
    PUSHSCAN_NAMED(kPathErrEndTagMismatch),
    PUSHSCAN_NAMED(kPathErrNoMemory),
    PUSHSCAN_NAMED(kPathErrNoRoom),
    PUSHSCAN_NAMED(kPathErrWrongRoot),
    PUSHSCAN_NAMED(kPathNotFound),
    PUSHSCAN_NAMED(kPathEmptyElement),
    PUSHSCAN_NAMED(kPathEmptyTag),
};

#undef PUSHSCAN_NAMED

}  // namespace

const char* ProtocolStatusName(ProtocolStatus status) {
  for (const StatusName& row : kStatusNames) {
    if (row.status == status) return row.name;
  }
  for (const EngineName& row : kEngineNames) {
    // The row's code is folded the same way as when it was passed up: -3 becomes 65533, which a
    // direct comparison with the unsigned status would never match.
    if (protocol_detail::EngineStatus(row.code) == status) return row.name;
  }
  // The result is never null, so it can be printed unchecked.
  return "unknown";
}

}  // namespace pushscan
