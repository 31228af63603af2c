// The scan's watchdog thread: cancels a scan whose scanner has sent nothing for its time limit.
#include "scan/src/stall_watch.h"

namespace pushscan::scan {

StallWatch::StallWatch(int seconds, void (*cancel)()) : seconds_(seconds), cancel_(cancel) {
  if (seconds_ > 0) thread_ = std::thread([this] { Watch(); });
}

StallWatch::~StallWatch() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void StallWatch::Arm() {
  if (seconds_ <= 0) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    armed_ = true;
    last_ = Clock::now();
  }
  wake_.notify_all();
}

void StallWatch::Touch() {
  if (seconds_ <= 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  last_ = Clock::now();
}

void StallWatch::Disarm() {
  if (seconds_ <= 0) return;
  std::lock_guard<std::mutex> hold(lock_);
  armed_ = false;
}

void StallWatch::Watch() {
  const auto limit = std::chrono::seconds(seconds_);
  std::unique_lock<std::mutex> hold(lock_);
  while (!ending_) {
    if (!armed_) {
      wake_.wait(hold);
      continue;
    }
    Clock::time_point due = last_ + limit;
    if (Clock::now() < due) {
      wake_.wait_until(hold, due);
      continue;
    }
    stalled_.store(true);
    armed_ = false;
    hold.unlock();
    cancel_();  // outside the lock: a backend's cancel may take its time
    return;
  }
}

}  // namespace pushscan::scan
