// Command protocol: the XML command documents sent to the device and the judging of its answers.
//
// Building and judging are pure functions with no I/O. A document or job id
// handed to the caller is a zero-terminated text made with AllocZeroed; the
// caller releases it with FreeBlock.
#pragma once

#include <cstdint>

#include "runtime/protocol_status.h"

namespace pushscan {

using CommandKind = std::uint8_t;
inline constexpr CommandKind kStartJob = 1;
inline constexpr CommandKind kEndJob = 2;
inline constexpr CommandKind kModeShift = 3;

inline constexpr ProtocolStatus kStatusServiceMismatch = 0x0300;
inline constexpr ProtocolStatus kStatusSequenceError = 0x1000;
inline constexpr ProtocolStatus kStatusParameterError = 0x1100;
inline constexpr ProtocolStatus kStatusNotSupportedService = 0x1200;
inline constexpr ProtocolStatus kStatusNotSupportedOperation = 0x1300;
inline constexpr ProtocolStatus kStatusIllegalJobID = 0x1400;
inline constexpr ProtocolStatus kStatusNoADFDocumentError = 0x1500;
inline constexpr ProtocolStatus kStatusMismatchDocumentSizeError = 0x1600;
inline constexpr ProtocolStatus kStatusADFCoverOpenError = 0x1700;
inline constexpr ProtocolStatus kStatusDocumentTooLongError = 0x1800;
inline constexpr ProtocolStatus kStatusADFDocumentJamError = 0x1900;
inline constexpr ProtocolStatus kStatusScannerCarriageLockError = 0x1A00;
inline constexpr ProtocolStatus kStatusWarmUpError = 0x1B00;
inline constexpr ProtocolStatus kStatusDeviceCheckError = 0x1C00;
inline constexpr ProtocolStatus kStatusPCScanning = 0x1D00;
inline constexpr ProtocolStatus kStatusDeviceBusy = 0x1E00;
inline constexpr ProtocolStatus kStatusPowerOnInitializing = 0x1F00;
inline constexpr ProtocolStatus kStatusOtherDetail = 0x2000;
inline constexpr ProtocolStatus kStatusRetryCommand = 0x2100;

// The command document for kind, or null with *statusOut nonzero.
// statusOut is written on every path. A job id is inserted unescaped, so one
// holding "<" is refused with kStatusFailed; an empty job id counts as none.
char* BuildCommandDocument(CommandKind kind, const char* jobId, std::uint8_t useJobId,
                           ProtocolStatus* statusOut);

// Judges a zero-terminated device answer. For an accepted "StartJobResponse"
// with jobIdOut given, a copy of the job identifier is stored there.
ProtocolStatus ParseCommandResponse(char** jobIdOut, const char* answer);

// The constant's name for a status ("kStatusDeviceBusy"); engine codes that
// arrive in the low 16 bits are named after the engine's constant. Never null.
const char* ProtocolStatusName(ProtocolStatus status);

}  // namespace pushscan
