// ServiceWalk: the platform's walk over every USB interface service, ended on every exit.
#pragma once

#include "usb/platform.h"

namespace pushscan {

class ServiceWalk {
 public:
  ServiceWalk() { status_ = kUsbPlatform.BeginServiceWalk(&walk_); }
  ~ServiceWalk() { kUsbPlatform.EndServiceWalk(walk_); }
  ServiceWalk(const ServiceWalk&) = delete;
  ServiceWalk& operator=(const ServiceWalk&) = delete;
  bool ok() const { return status_ == kUsbOk && walk_ != nullptr; }
  // The walk's failure when it could not begin.
  UsbStatus status() const { return status_ != kUsbOk ? status_ : kUsbErrGeneral; }
  UsbService* Next() { return kUsbPlatform.NextService(walk_); }

 private:
  UsbServiceWalk* walk_ = nullptr;
  UsbStatus status_ = kUsbErrGeneral;
};

}  // namespace pushscan
