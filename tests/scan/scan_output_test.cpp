// Output placement of the scanning library: documents folder, names, and files that never replace others.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Checks where a scan's files go: the documents folder read from user-dirs text, the paths built
// from a stem, and the life of a pending file. Such a file is made in the target folder, filled
// through its descriptor, and then placed under its final name or discarded. A set of them is
// placed whole or goes back to pending, ready for other names or a discard. The PendingFiles
// fixture gives each test its own folder and looks into it with ls, from outside the library.
TEST(DocumentsDir, FromUserDirsText) {
  // A value counts when it is quoted and either absolute or $HOME at the start, followed by a
  // slash or nothing; so $HOMEWORK does not. Comment lines are skipped, spaces around the entry
  // are allowed, and the last of several entries wins. In all other rows the result is Documents
  // in the home folder.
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

// The last argument is the try, counted from 0. Try 0 leaves the stem alone and later ones add
// their number plus one, so try 2 gives scan-3. Two pages also get -p01 and -p02, after the try's
// number.
TEST(OutputPaths, OneFileOrNumberedPagesAndTheNextFreeStem) {
  EXPECT_EQ(OutputPaths("/d/scan", ".pdf", 1, 0), std::vector<std::string>{"/d/scan.pdf"});
  EXPECT_EQ(OutputPaths("/d/scan", ".pdf", 1, 1), std::vector<std::string>{"/d/scan-2.pdf"});
  EXPECT_EQ(OutputPaths("/d/scan", ".png", 2, 2),
            (std::vector<std::string>{"/d/scan-3-p01.png", "/d/scan-3-p02.png"}));
}

class PendingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it made over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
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
    // With -A, ls shows names that start with a dot but leaves out "." and "..", so an empty
    // folder gives an empty list.
    std::string command = std::string(hidden ? "ls -A '" : "ls '") + dir_ + "'";
    FILE* list = popen(command.c_str(), "r");
    char line[256];
    // fgets keeps the newline, which is why the names expected in the tests end in \n.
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
  // Hands back a file that is filled but neither placed nor discarded; that step is left to the
  // test. The text goes straight to the descriptor, with no buffer to flush before placing.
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
  // Both files are pending at this point, and a plain listing must show neither.
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(PlacePendingFile(&kept, dir_ + "/a.pdf"), kScanOk);
  DiscardPendingFile(&dropped);
  // A second discard of the same file has to do no harm, so that clean-up code may run twice.
  DiscardPendingFile(&dropped);
  EXPECT_EQ(Names(true), std::vector<std::string>{"a.pdf\n"});
  EXPECT_EQ(Read(dir_ + "/a.pdf"), "kept");
}

TEST_F(PendingFiles, ATakenNameIsNeverReplacedAndASetIsPlacedWholeOrNotAtAll) {
  PendingFile first = Written("first");
  // This takes the second name of the set below, so the clash comes at a point where the first
  // name is still free and could already have been placed.
  ASSERT_EQ(PlacePendingFile(&first, dir_ + "/b-p02.png"), kScanOk);
  std::vector<PendingFile> set;
  set.push_back(Written("one"));
  set.push_back(Written("two"));
  EXPECT_EQ(PlacePendingFiles(&set, {dir_ + "/b-p01.png", dir_ + "/b-p02.png"}), kScanOutputExists);
  EXPECT_EQ(Names(), std::vector<std::string>{"b-p02.png\n"});
  EXPECT_EQ(Read(dir_ + "/b-p02.png"), "first");
  // The refused set is used again as it is: its files are still pending, with their text, and can
  // go under other names.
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
  // A refused set is pending again, so each of its files still needs its discard. The listing with
  // hidden names then shows that no temporary name stays behind.
  for (PendingFile& file : set) DiscardPendingFile(&file);
  EXPECT_EQ(Names(true), std::vector<std::string>{"d-p02.png\n"});
}

// A name is ours when it is .pushscan-, the uid, a dash, six characters without a slash, and
// .part. The uid has to match as a whole: 10000 does not pass for 1000.
TEST(PendingFileName, OursByPatternAndUid) {
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {
      {".pushscan-1000-Ab3xYz.part", true},   {".pushscan-1001-Ab3xYz.part", false},
      {".pushscan-1000-Ab3xY.part", false},   {".pushscan-1000-Ab3xYzz.part", false},
      {".pushscan-1000-Ab3x/z.part", false},  {".pushscan-1000-Ab3xYz.pdf", false},
      {"pushscan-1000-Ab3xYz.part", false},   {".pushscan-Ab3xYz.part", false},
      {".pushscan-10000-Ab3xYz.part", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPendingFileName(c.name, 1000), c.ours) << c.name;
}

// What a killed scan left is removed once an hour old; a younger one, another
// user's, a link and a file of another name stay.
TEST_F(PendingFiles, LeftoversOfAnHourAreRemoved) {
  const std::string uid = std::to_string(getuid());
  const std::string old = ".pushscan-" + uid + "-aaaaaa.part";
  const std::string young = ".pushscan-" + uid + "-bbbbbb.part";
  // The file belongs to the user running the test, and its name alone carries the other uid, so
  // the name has to be enough to spare it.
  const std::string other = ".pushscan-" + std::to_string(getuid() + 1) + "-cccccc.part";
  const std::string link = ".pushscan-" + uid + "-dddddd.part";
  for (const std::string& name : {old, young, other, std::string("scan.pdf")})
    std::ofstream(dir_ + "/" + name) << "x";
  // The link has a name that fits our pattern and still has to stay, as does the scan.pdf it
  // points to.
  ASSERT_EQ(symlink((dir_ + "/scan.pdf").c_str(), (dir_ + "/" + link).c_str()), 0);
  struct stat info {};
  ASSERT_EQ(stat((dir_ + "/" + young).c_str(), &info), 0);
  // Counted from an hour after the files were made, less the young one's minute.
  const std::time_t now = info.st_mtime + 3600;
  struct timespec times[2] = {{info.st_mtime + 60, 0}, {info.st_mtime + 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ + "/" + young).c_str(), times, 0), 0);
  RemoveStalePendingFiles(dir_, now);
  std::vector<std::string> kept = {other + "\n", young + "\n", link + "\n", "scan.pdf\n"};
  // Where the other user's name falls depends on the digits of the uid (1000 follows 999 but sorts
  // before it), so the order is worked out here to match that of ls.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(true), kept);
}

TEST(MakeDirs, CreatesMissingParentsAndRefusesAFile) {
  char pattern[] = "/tmp/pushscan-dirs-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string base = pattern;
  EXPECT_EQ(MakeDirs(base + "/a/b/Scans"), kScanOk);
  // A folder that already exists counts as success, so callers need not look first.
  EXPECT_EQ(MakeDirs(base + "/a/b/Scans"), kScanOk);
  std::ofstream(base + "/file") << "x";
  // A plain file is refused both in the middle of the path and, on the next line, at its end.
  EXPECT_EQ(MakeDirs(base + "/file/Scans"), kScanOutputFailed);
  EXPECT_EQ(MakeDirs(base + "/file"), kScanOutputFailed);
  std::string command = "rm -rf '" + base + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace pushscan::scan
