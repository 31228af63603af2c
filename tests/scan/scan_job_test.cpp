// Scan jobs run one after another in one process on SANE's test backend: a cancel ends one job only.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "scan/scan_job.h"

namespace pushscan::scan {
namespace {

// A private SANE set-up that loads only the test backend, and a folder for the files.
class ScanJobs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/pushscan-scan-job-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    std::ofstream(scratch_ + "/dll.conf") << "test\n";
    setenv("SANE_CONFIG_DIR", scratch_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    std::string command = "rm -rf '" + scratch_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  ScanRequest SmallPng(const std::string& folder) const {
    ScanRequest request;
    request.device = "test";
    request.format = OutputFormat::kPng;
    request.settings.resolution = 50;
    request.settings.resolutionGiven = true;
    request.settings.options = {{"br-x", "10"}, {"br-y", "10"}};
    request.outputDir = scratch_ + "/" + folder;
    return request;
  }
  static std::string scratch_;
};

std::string ScanJobs::scratch_;

// Cancels from another thread at the page's first data, as a signal's thread would.
void CancelAtFirstData(void* cookie, int, long long, long long) {
  auto* done = static_cast<bool*>(cookie);
  if (*done) return;
  *done = true;
  std::thread(CancelScan).join();
}

TEST_F(ScanJobs, ACancelEndsOneJobAndTheNextScans) {
  ScanResult result;
  CancelScan();  // before a job: that job ends at once
  EXPECT_EQ(RunScan(SmallPng("first"), &result), kScanCancelled);
  EXPECT_TRUE(result.files.empty());

  ScanRequest midway = SmallPng("second");
  bool cancelled = false;
  midway.progress = CancelAtFirstData;
  midway.progressCookie = &cancelled;
  EXPECT_EQ(RunScan(midway, &result), kScanCancelled);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(result.files.empty());

  ASSERT_EQ(RunScan(SmallPng("third"), &result), kScanOk) << result.detail;
  ASSERT_EQ(result.files.size(), 1u);
  EXPECT_EQ(access(result.files[0].c_str(), R_OK), 0);
}

}  // namespace
}  // namespace pushscan::scan

// The end of a process that scanned: without sane_exit's unloading (see ExitAfterScan).
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int failed = RUN_ALL_TESTS();
  pushscan::scan::ExitAfterScan(failed);
}
