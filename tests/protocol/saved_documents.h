// Test helpers: the saved device answers and outgoing command documents, read with the build's namespace host put in.
#pragma once

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "pushscan_config.h"

namespace pushscan::testing {

// The saved files name the default host; a build may use another.
inline std::string WithBuildHost(std::string text) {
  static const std::string kSavedHost = "ns.example.org";
  const std::string host = kNamespaceHost;
  for (std::size_t at = text.find(kSavedHost); at != std::string::npos;
       at = text.find(kSavedHost, at + host.size())) {
    text.replace(at, kSavedHost.size(), host);
  }
  return text;
}

// The whole file tests/protocol/<folder>/<name>; empty when it cannot be read.
inline std::string ReadSavedFile(const char* folder, const std::string& name) {
  std::ifstream in(std::string(PUSHSCAN_SAVED_DOCUMENTS_DIR) + "/" + folder + "/" + name,
                   std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return WithBuildHost(bytes.str());
}

// A device answer from answers/.
inline std::string ReadAnswerFile(const std::string& name) {
  return ReadSavedFile("answers", name);
}

// A command document from commands/, byte for byte as it goes to the device.
inline std::string ReadCommandFile(const std::string& name) {
  return ReadSavedFile("commands", name);
}

// document with the text of its (first) job id element replaced by jobId.
inline std::string WithJobId(std::string document, const std::string& jobId) {
  static const std::string kOpen = "<ivec:jobID>";
  const std::size_t begin = document.find(kOpen);
  if (begin == std::string::npos) return document;
  const std::size_t text = begin + kOpen.size();
  document.replace(text, document.find("</ivec:jobID>", text) - text, jobId);
  return document;
}

// The namespace URIs that documents bind their prefixes to.
inline std::string CommonUri() {
  return std::string("http://") + kNamespaceHost + "/ns/cmd/2008/07/common/";
}
inline std::string MakerUri() {
  return std::string("http://") + kNamespaceHost + "/ns/cmd/2008/07/velmo/";
}

}  // namespace pushscan::testing
