// The watchdog of a scan: no data from the scanner for too long cancels it (private to scan/).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pushscan::scan {

// A thread that calls cancel once when the scan is armed and no Touch came
// for seconds. SANE allows sane_cancel from another thread; the backend's
// blocked read then returns. seconds <= 0: never.
class StallWatch {
 public:
  StallWatch(int seconds, void (*cancel)());
  ~StallWatch();
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  // Arm while waiting on the backend (sane_start, the reads); Touch at each
  // data that arrives; Disarm between pages.
  void Arm();
  void Touch();
  void Disarm();
  bool Stalled() const { return stalled_.load(); }
  int Seconds() const { return seconds_; }

 private:
  void Watch();
  using Clock = std::chrono::steady_clock;
  const int seconds_;
  void (*const cancel_)();
  std::mutex lock_;
  std::condition_variable wake_;
  bool armed_ = false;
  bool ending_ = false;
  Clock::time_point last_{};
  std::atomic<bool> stalled_{false};
  std::thread thread_;
};

}  // namespace pushscan::scan
