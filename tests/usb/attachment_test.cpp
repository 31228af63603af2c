// Tests of the attachment rule: the verdict and its reason for a set of interfaces.
#include <gtest/gtest.h>

#include <vector>

#include "pushscan_config.h"
#include "usb/attachment.h"

namespace pushscan {
namespace {

// Feeds hand-built interface records to the attachment functions and compares what comes back.
// Interface() gives a complete record of the supported device, whose arguments a case overrides,
// and Without() makes one number unknown. One table runs JudgeAttachment over whole sets of
// records, the other runs IsWantedInterface over single ones. A further test adds records one by
// one through AddToAttachmentVerdict, to see how a verdict develops.
constexpr std::int32_t kHere = 0x01300000;
constexpr std::int32_t kThere = 0x01400000;
constexpr std::int32_t kOtherModel = 0x1234;

// The defaults describe an interface that IsWantedInterface accepts. The arguments are positional,
// so a case that changes a late one repeats those before it: the two-endpoint case is
// Interface(kProductId, kHere, 255, 0, 2).
UsbRegistryNumbers Interface(std::int32_t product = kProductId, std::int32_t location = kHere,
                             std::int32_t protocol = kVendorSpecificProtocol,
                             std::int32_t number = 0, std::int32_t endpoints = 3,
                             std::int32_t vendor = kVendorId) {
  return UsbRegistryNumbers{vendor, product, protocol, number, endpoints, location, kHasAllNumbers};
}

// Only the presence bit goes; the number stays in its field. Code that ignored present would thus
// still see the vendor in Without(Interface(kOtherModel), kHasIdVendor) and answer kOtherModel
// where the table expects kOneDevice.
UsbRegistryNumbers Without(UsbRegistryNumbers n, std::uint32_t bit) {
  n.present &= ~bit;
  return n;
}

TEST(Attachment, VerdictAndReasonForEachSetUp) {
  using R = AttachmentReason;
  struct Case {
    const char* name;
    std::vector<UsbRegistryNumbers> interfaces;
    R reason;
  };
  const Case cases[] = {
      {"nothing attached", {}, R::kNoDevice},
      {"only another vendor's vendor-specific interface",
       {Interface(kProductId, kHere, 255, 0, 3, 0x7777)},
       R::kNoDevice},
      {"only the maker's printer interface", {Interface(kProductId, kHere, 2)}, R::kNoDevice},
      {"the device", {Interface()}, R::kOneDevice},
      {"the device with its printer interface",
       {Interface(), Interface(kProductId, kHere, 2, 1)},
       R::kOneDevice},
      {"two vendor-specific interfaces at one location",
       {Interface(), Interface(kProductId, kHere, 255, 1)},
       R::kOneDevice},
      {"the device with odd endpoints still counts",
       {Interface(kProductId, kHere, 255, 0, 2)},
       R::kOneDevice},
      {"another model alone", {Interface(kOtherModel, kThere)}, R::kOtherModel},
      {"another model beside the device",
       {Interface(), Interface(kOtherModel, kThere)},
       R::kOtherModel},
      {"another model's printer interface",
       {Interface(), Interface(kOtherModel, kThere, 7)},
       R::kOneDevice},
      {"two devices", {Interface(), Interface(kProductId, kThere)}, R::kSeveralDevices},
      {"vendor unknown",
       {Interface(), Without(Interface(kOtherModel), kHasIdVendor)},
       R::kOneDevice},
      {"protocol unknown",
       {Interface(), Without(Interface(kOtherModel), kHasInterfaceProtocol)},
       R::kOneDevice},
      {"product unknown", {Without(Interface(), kHasIdProduct)}, R::kUnidentified},
      // The host used to pass over this one while the plug-in refused it.
      {"location unknown", {Without(Interface(), kHasLocationId)}, R::kUnidentified},
      {"interface number and endpoints unknown",
       {Without(Without(Interface(), kHasInterfaceNumber), kHasNumEndpoints)},
       R::kOneDevice},
  };
  for (const Case& c : cases) {
    const AttachmentVerdict v =
        JudgeAttachment(c.interfaces.data(), c.interfaces.size(), kProductId);
    EXPECT_EQ(v.reason, c.reason) << c.name;
    // Having no device is as watchable as having one. Several devices, another model and an
    // unidentified interface are not.
    EXPECT_EQ(v.watchable, c.reason == R::kNoDevice || c.reason == R::kOneDevice) << c.name;
  }
}

TEST(Attachment, TheVerdictNamesWhatItSaw) {
  const std::vector<UsbRegistryNumbers> two = {Interface(), Interface(kProductId, kThere)};
  AttachmentVerdict v = JudgeAttachment(two.data(), two.size(), kProductId);
  // The first record supplies location, and the second, at a different place, supplies
  // otherLocation.
  EXPECT_EQ(v.location, kHere);
  EXPECT_EQ(v.otherLocation, kThere);
  const std::vector<UsbRegistryNumbers> other = {Interface(), Interface(kOtherModel, kThere)};
  v = JudgeAttachment(other.data(), other.size(), kProductId);
  EXPECT_EQ(v.otherProduct, kOtherModel);
  // The model is the caller's: for another product id the roles swap.
  v = JudgeAttachment(other.data(), other.size(), kOtherModel);
  // Judged for 0x1234, the second record is now the device and the first one, with kProductId, is
  // the other model.
  EXPECT_EQ(v.reason, AttachmentReason::kOtherModel);
  EXPECT_EQ(v.otherProduct, kProductId);
}

TEST(Attachment, AFinalVerdictStaysFinal) {
  AttachmentVerdict v = BeginAttachmentVerdict();
  EXPECT_TRUE(AddToAttachmentVerdict(Interface(), kProductId, &v));
  // False means that the verdict is final. The supported record added next also gets false and
  // must leave the reason at kOtherModel.
  EXPECT_FALSE(AddToAttachmentVerdict(Interface(kOtherModel), kProductId, &v));
  EXPECT_FALSE(AddToAttachmentVerdict(Interface(), kProductId, &v));
  EXPECT_EQ(v.reason, AttachmentReason::kOtherModel);
}

// This rule is stricter than the verdict: an interface with two endpoints, or with an unknown
// endpoint count, still counts as kOneDevice above but is not wanted here.
TEST(Attachment, OnlyTheCompleteVendorInterfaceZeroWithThreeEndpointsIsWanted) {
  struct Case {
    const char* name;
    UsbRegistryNumbers numbers;
    bool wanted;
  };
  const Case cases[] = {
      {"the device's", Interface(), true},
      {"elsewhere too", Interface(kProductId, kThere), true},
      {"another model", Interface(kOtherModel), false},
      {"another vendor", Interface(kProductId, kHere, 255, 0, 3, 0x7777), false},
      {"printer protocol", Interface(kProductId, kHere, 2), false},
      {"interface 1", Interface(kProductId, kHere, 255, 1), false},
      {"two endpoints", Interface(kProductId, kHere, 255, 0, 2), false},
      {"four endpoints", Interface(kProductId, kHere, 255, 0, 4), false},
      {"location unknown", Without(Interface(), kHasLocationId), false},
      {"endpoints unknown", Without(Interface(), kHasNumEndpoints), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsWantedInterface(c.numbers, kProductId), c.wanted) << c.name;
}

}  // namespace
}  // namespace pushscan
