// Status names: every protocol status, engine codes passed up, and unknown values.
#include <gtest/gtest.h>

#include <string>

#include "protocol/protocol.h"

namespace pushscan {
namespace {

// Checks the status-to-name lookup against a fixed table. Each row pairs a numeric status with the
// exact text wanted, and one loop passes the number to ProtocolStatusName and compares the result.
// The rows cover both the protocol's own values and the codes near the top of the 16-bit range.
struct NameCase {
  ProtocolStatus status;
  const char* name;
};

TEST(ProtocolStatusName, NamesEveryStatusAndEngineCode) {
  // The "unknown" rows sit beside named values: 0x0101 shares its high byte with 0x0100, so
  // matching on that byte alone would fail, and 65535 and 65522 lie just outside the run 65523 to
  // 65534.
  const NameCase cases[] = {
      {0, "kStatusOk"},
      {0x0100, "kStatusNoMemory"},
      {0x0200, "kStatusFailed"},
      {0x0300, "kStatusServiceMismatch"},
      {0x1000, "kStatusSequenceError"},
      {0x1100, "kStatusParameterError"},
      {0x1200, "kStatusNotSupportedService"},
      {0x1300, "kStatusNotSupportedOperation"},
      {0x1400, "kStatusIllegalJobID"},
      {0x1500, "kStatusNoADFDocumentError"},
      {0x1600, "kStatusMismatchDocumentSizeError"},
      {0x1700, "kStatusADFCoverOpenError"},
      {0x1800, "kStatusDocumentTooLongError"},
      {0x1900, "kStatusADFDocumentJamError"},
      {0x1A00, "kStatusScannerCarriageLockError"},
      {0x1B00, "kStatusWarmUpError"},
      {0x1C00, "kStatusDeviceCheckError"},
      {0x1D00, "kStatusPCScanning"},
      {0x1E00, "kStatusDeviceBusy"},
      {0x1F00, "kStatusPowerOnInitializing"},
      {0x2000, "kStatusOtherDetail"},
      {0x2100, "kStatusRetryCommand"},
      {65534, "kPathErrParam"},
      {65533, "kPathErrNoDeclaration"},
      {65532, "kPathErrDeclarationNotAtStart"},
      {65531, "kPathErrTooShort"},
      {65530, "kPathErrUnterminated"},
      {65529, "kPathErrBadMarkup"},
      {65528, "kPathErrBadAttribute"},
      {65527, "kPathErrNoPath"},
      {65526, "kPathErrEndTagMismatch"},
      {65525, "kPathErrNoMemory"},
      {65524, "kPathErrNoRoom"},
      {65523, "kPathErrWrongRoot"},
      {65435, "kPathNotFound"},
      {65434, "kPathEmptyElement"},
      {65433, "kPathEmptyTag"},
      {1, "unknown"},
      {2, "unknown"},
      {0x0101, "unknown"},
      {0x2200, "unknown"},
      {65535, "unknown"},
      {65522, "unknown"},
  };
  for (const NameCase& c : cases) {
    // Several rows expect the same text, so the number is needed to tell which one failed.
    SCOPED_TRACE(c.status);
    // Wrapping the result in std::string compares characters; two bare char pointers would be
    // compared by address.
    EXPECT_EQ(std::string(ProtocolStatusName(c.status)), c.name);
  }
}

}  // namespace
}  // namespace pushscan
