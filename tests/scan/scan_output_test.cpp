// Output placement of the scanning library: documents folder, names, and files that never replace others.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scan/output_file.h"
#include "scan/output_names.h"

namespace pushscan::scan {
namespace {

TEST(DocumentsDir, FromUserDirsText) {
  struct Case {
    const char* text;
    const char* dir;
  } cases[] = {
      {"", "/home/a/Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/a/Dokumente"},
      {"# XDG_DOCUMENTS_DIR=\"$HOME/Old\"\n  XDG_DOCUMENTS_DIR=\"/srv/papers\"  \n", "/srv/papers"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/a/"},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/a"},
      {"XDG_DOCUMENTS_DIR=\"/home/a\"\n", "/home/a"},
      {"XDG_DOCUMENTS_DIR=\"relative/path\"\n", "/home/a/Documents"},
      {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", "/home/a/Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOMEWORK\"\n", "/home/a/Documents"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DOCUMENTS_DIR=\"$HOME/"
       "D1\"\nXDG_DOCUMENTS_DIR=\"$HOME/D2\"\n",
       "/home/a/D2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DocumentsDirFromUserDirs(c.text, "/home/a"), c.dir) << c.text;
}

TEST(OutputPaths, OneFileOrNumberedPagesAndTheNextFreeStem) {
  EXPECT_EQ(OutputPaths("/d/scan", ".pdf", 1, 0), std::vector<std::string>{"/d/scan.pdf"});
  EXPECT_EQ(OutputPaths("/d/scan", ".pdf", 1, 1), std::vector<std::string>{"/d/scan-2.pdf"});
  EXPECT_EQ(OutputPaths("/d/scan", ".png", 2, 2),
            (std::vector<std::string>{"/d/scan-3-p01.png", "/d/scan-3-p02.png"}));
}

class PendingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pushscan-output-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // The names in the folder; hidden ones (a pending file's temporary name) only when asked.
  std::vector<std::string> Names(bool hidden = false) const {
    std::vector<std::string> names;
    std::string command = std::string(hidden ? "ls -A '" : "ls '") + dir_ + "'";
    FILE* list = popen(command.c_str(), "r");
    char line[256];
    while (list != nullptr && std::fgets(line, sizeof line, list) != nullptr)
      names.emplace_back(line);
    if (list != nullptr) pclose(list);
    return names;
  }
  std::string Read(const std::string& path) const {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  PendingFile Written(const char* text) const {
    PendingFile file;
    EXPECT_EQ(CreatePendingFile(dir_, &file), kScanOk);
    EXPECT_EQ(write(file.fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
    return file;
  }
  std::string dir_;
};

TEST_F(PendingFiles, InvisibleUntilPlacedAndGoneWhenDiscarded) {
  PendingFile kept = Written("kept");
  PendingFile dropped = Written("dropped");
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(PlacePendingFile(&kept, dir_ + "/a.pdf"), kScanOk);
  DiscardPendingFile(&dropped);
  DiscardPendingFile(&dropped);
  EXPECT_EQ(Names(true), std::vector<std::string>{"a.pdf\n"});
  EXPECT_EQ(Read(dir_ + "/a.pdf"), "kept");
}

TEST_F(PendingFiles, ATakenNameIsNeverReplacedAndASetIsPlacedWholeOrNotAtAll) {
  PendingFile first = Written("first");
  ASSERT_EQ(PlacePendingFile(&first, dir_ + "/b-p02.png"), kScanOk);
  std::vector<PendingFile> set;
  set.push_back(Written("one"));
  set.push_back(Written("two"));
  EXPECT_EQ(PlacePendingFiles(&set, {dir_ + "/b-p01.png", dir_ + "/b-p02.png"}), kScanOutputExists);
  EXPECT_EQ(Names(), std::vector<std::string>{"b-p02.png\n"});
  EXPECT_EQ(Read(dir_ + "/b-p02.png"), "first");
  EXPECT_EQ(PlacePendingFiles(&set, {dir_ + "/c-p01.png", dir_ + "/c-p02.png"}), kScanOk);
  EXPECT_EQ(Read(dir_ + "/c-p01.png"), "one");
  EXPECT_EQ(Read(dir_ + "/c-p02.png"), "two");
  EXPECT_EQ(Names(true), (std::vector<std::string>{"b-p02.png\n", "c-p01.png\n", "c-p02.png\n"}));
}

TEST_F(PendingFiles, ASetTakenBackAndThenGivenUpLeavesNothing) {
  PendingFile first = Written("first");
  ASSERT_EQ(PlacePendingFile(&first, dir_ + "/d-p02.png"), kScanOk);
  std::vector<PendingFile> set;
  set.push_back(Written("one"));
  set.push_back(Written("two"));
  EXPECT_EQ(PlacePendingFiles(&set, {dir_ + "/d-p01.png", dir_ + "/d-p02.png"}), kScanOutputExists);
  for (PendingFile& file : set) DiscardPendingFile(&file);
  EXPECT_EQ(Names(true), std::vector<std::string>{"d-p02.png\n"});
}

TEST(MakeDirs, CreatesMissingParentsAndRefusesAFile) {
  char pattern[] = "/tmp/pushscan-dirs-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string base = pattern;
  EXPECT_EQ(MakeDirs(base + "/a/b/Scans"), kScanOk);
  EXPECT_EQ(MakeDirs(base + "/a/b/Scans"), kScanOk);
  std::ofstream(base + "/file") << "x";
  EXPECT_EQ(MakeDirs(base + "/file/Scans"), kScanOutputFailed);
  EXPECT_EQ(MakeDirs(base + "/file"), kScanOutputFailed);
  std::string command = "rm -rf '" + base + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace pushscan::scan
