// The public writer and reader on the real /tmp, with the real clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "eventfile/eventfile.h"

namespace pushscan {
namespace {

TEST(EventFileInTmp, WhatWriteEventFileWritesFindEventFilePicksUp) {
  // A name of this process alone, so that other writers' files do not match.
  const std::string model = "T" + std::to_string(getpid());
  std::uint8_t event[32];
  for (std::uint8_t i = 0; i < 32; ++i) event[i] = static_cast<std::uint8_t>(0xA0 + i);
  // Another writer may hold the current second's name; the next second is free.
  std::int32_t written = -1;
  for (int attempt = 0; attempt < 3 && written != 0; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    written = WriteEventFile(model, -5, event, 32);
  }
  ASSERT_EQ(written, 0);
  EventFileRecord record{};
  const std::int32_t found = FindEventFile({model}, &record);
  const std::string path = record.path;
  // Remove every fresh file of this process's model, the found one first.
  for (EventFileRecord left{}; FindEventFile({model}, &left) == 0;) {
    if (unlink(left.path) != 0) break;
  }
  ASSERT_EQ(found, 0);
  EXPECT_EQ(path.rfind("/tmp/BTNE.", 0), 0u) << path;
  EXPECT_EQ(path.size(), 30u);
  EXPECT_EQ(std::string(record.deviceName), model);
  EXPECT_EQ(record.port, -5);
  EXPECT_EQ(std::memcmp(record.eventData, event, 32), 0);
}

}  // namespace
}  // namespace pushscan
