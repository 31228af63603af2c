// The attachment rule: which USB interface of the maker counts, and when the plug-in watches nothing.
//
// Pure: judged from registry numbers alone, so the plug-in's attachment check
// and the host's listings give the same verdict for the same interfaces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "usb/platform.h"

namespace pushscan {

inline constexpr std::int32_t kVendorSpecificProtocol = 255;
inline constexpr std::int32_t kWantedInterfaceNumber = 0;
inline constexpr std::int32_t kWantedEndpointCount = 3;

// Whether n is the interface the plug-in opens: the maker's (kVendorId)
// vendor-specific interface 0 of model productId with three endpoints, every
// number known. Its location is the caller's to compare.
bool IsWantedInterface(const UsbRegistryNumbers& n, std::uint32_t productId);

enum class AttachmentReason : std::int32_t {
  kNoDevice,        // watchable: no vendor-specific interface of the maker at all
  kOneDevice,       // watchable: the model's vendor-specific interfaces, all at one location
  kOtherModel,      // nothing watched: a vendor-specific interface of another model of the maker
  kUnidentified,    // nothing watched: one of the maker's without a product id or a location
  kSeveralDevices,  // nothing watched: the model's vendor-specific interfaces at two locations
};

struct AttachmentVerdict {
  bool watchable;  // the plug-in's attachment check passes
  AttachmentReason reason;
  std::int32_t location;       // kOneDevice, kSeveralDevices: the first location seen
  std::int32_t otherLocation;  // kSeveralDevices: the second
  std::int32_t otherProduct;   // kOtherModel: that model's product id
};

// For a walk that judges one interface at a time: start with
// BeginAttachmentVerdict, then AddToAttachmentVerdict for each interface.
// Only the maker's vendor-specific interfaces count; the others are passed
// over. Add returns false once the verdict is final (not watchable), so the
// walk may stop there.
AttachmentVerdict BeginAttachmentVerdict();
bool AddToAttachmentVerdict(const UsbRegistryNumbers& n, std::uint32_t productId,
                            AttachmentVerdict* verdict);

// The verdict for the count interfaces at interfaces (may be null when count is 0).
AttachmentVerdict JudgeAttachment(const UsbRegistryNumbers* interfaces, std::size_t count,
                                  std::uint32_t productId);

}  // namespace pushscan
