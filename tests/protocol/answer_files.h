// Test helpers: saved device answers, read with the build's namespace host put in.
#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "pushscan_config.h"

namespace pushscan::testing {

// The saved answers name the default host; a build may use another.
inline std::string WithBuildHost(std::string text) {
  static const std::string kSavedHost = "ns.example.org";
  const std::string host = kNamespaceHost;
  for (std::size_t at = text.find(kSavedHost); at != std::string::npos;
       at = text.find(kSavedHost, at + host.size())) {
    text.replace(at, kSavedHost.size(), host);
  }
  return text;
}

// The whole file tests/protocol/answers/<name>; empty when it cannot be read.
inline std::string ReadAnswerFile(const std::string& name) {
  std::ifstream in(std::string(PUSHSCAN_ANSWER_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return WithBuildHost(bytes.str());
}

// The namespace URIs that documents bind their prefixes to.
inline std::string CommonUri() {
  return std::string("http://") + kNamespaceHost + "/ns/cmd/2008/07/common/";
}
inline std::string MakerUri() {
  return std::string("http://") + kNamespaceHost + "/ns/cmd/2008/07/velmo/";
}

}  // namespace pushscan::testing
