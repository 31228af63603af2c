// The documents folder from the XDG user directories, and names of scans by local date and time.
#include "scan/output_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pushscan::scan {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The quoted value of a "XDG_DOCUMENTS_DIR=..." line, "" when the line is not one.
std::string DocumentsValue(const std::string& line) {
  const std::string key = "XDG_DOCUMENTS_DIR=";
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line.compare(start, key.size(), key) != 0) return "";
  std::string value = line.substr(start + key.size());
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
    value.pop_back();
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return "";
  return value.substr(1, value.size() - 2);
}

}  // namespace

std::string DocumentsDirFromUserDirs(const std::string& text, const std::string& home) {
  std::istringstream lines(text);
  std::string line, found;
  while (std::getline(lines, line)) {
    std::string value = DocumentsValue(line);
    if (!value.empty()) found = value;  // the last one counts, as the shell would have it
  }
  if (found.rfind("$HOME", 0) == 0 && (found.size() == 5 || found[5] == '/'))
    return home + found.substr(5);
  // The XDG user-dirs format allows "$HOME/..." or an absolute path; anything else is
  // not used. A value of the home folder itself (how a user turns the folder off) is
  // taken as it is: scans then go to ~/Scans.
  if (found.empty() || found.front() != '/') return home + "/Documents";
  return found;
}

ScanStatus DefaultScanDir(std::string* dir) {
  std::string home = Env("HOME");
  if (home.empty() || home.front() != '/') return kScanOutputFailed;
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') config = home + "/.config";
  std::ifstream file(config + "/user-dirs.dirs");
  std::stringstream text;
  if (file) text << file.rdbuf();
  *dir = DocumentsDirFromUserDirs(text.str(), home) + "/Scans";
  return kScanOk;
}

ScanStatus MakeDirs(const std::string& dir) {
  if (dir.empty()) return kScanOutputFailed;
  for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    std::string prefix = dir.substr(0, slash);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return kScanOutputFailed;
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? kScanOk : kScanOutputFailed;
}

std::string ScanStem(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[40];
  std::strftime(text, sizeof text, "scan-%Y-%m-%d-%H%M%S", &local);
  return text;
}

std::vector<std::string> OutputPaths(const std::string& base, const std::string& ext, int files,
                                     int attempt) {
  std::string stem = attempt > 0 ? base + "-" + std::to_string(attempt + 1) : base;
  std::vector<std::string> paths;
  if (files == 1) return {stem + ext};
  for (int i = 1; i <= files; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "-p%02d", i);
    paths.push_back(stem + number + ext);
  }
  return paths;
}

}  // namespace pushscan::scan
