// Shared fixtures of the engine's tests: namespace URIs, the command templates, request holders.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pushscan_config.h"
#include "runtime/memory_text.h"
#include "xmlpath/xmlpath.h"

namespace pushscan::testing {

inline std::string Uri(const char* path) { return std::string("http://") + kNamespaceHost + path; }
inline std::string CommonUri() { return Uri("/ns/cmd/2008/07/common/"); }
inline std::string Maker2008Uri() { return Uri("/ns/cmd/2008/07/velmo/"); }
inline std::string PrintUri() { return Uri("/ns/wdp/2008/01/print/"); }
inline std::string Maker2010Uri() { return Uri("/ns/cmd/2010/05/velmo/"); }

inline constexpr char kDeclaration[] = R"(<?xml version="1.0" encoding="utf-8" ?>)";

inline std::string ModeShiftTemplate() {
  return std::string(kDeclaration) + R"(<cmd xmlns:ivec=")" + CommonUri() + R"(" xmlns:mfx=")" +
         Maker2008Uri() +
         R"("><ivec:contents><ivec:operation>VendorCmd</ivec:operation>)"
         R"(<ivec:param_set servicetype="%s"><ivec:jobID>00000001</ivec:jobID>)"
         R"(<mfx:ijoperation>ModeShift</mfx:ijoperation><mfx:ijmode>%s</mfx:ijmode>)"
         R"(</ivec:param_set></ivec:contents></cmd>)";
}

inline std::string StartJobTemplate() {
  return std::string(kDeclaration) + R"(<cmd xmlns:ivec=")" + CommonUri() +
         R"("><ivec:contents><ivec:operation>StartJob</ivec:operation>)"
         R"(<ivec:param_set servicetype="%s"><ivec:jobID>00000001</ivec:jobID>)"
         R"(<ivec:bidi>%s</ivec:bidi></ivec:param_set></ivec:contents></cmd>)";
}

// A document with the declaration and a root cmd that binds p to the common namespace.
inline std::string Doc(const std::string& body) {
  return std::string(kDeclaration) + R"(<cmd xmlns:p=")" + CommonUri() + R"(">)" + body + "</cmd>";
}

// One requested path, with or without a new value.
struct PathSpec {
  std::string path;
  bool hasValue = false;
  std::string value;
  bool hasPath = true;
};
inline PathSpec At(std::string path) { return {std::move(path), false, {}}; }
inline PathSpec Set(std::string path, std::string value) {
  return {std::move(path), true, std::move(value)};
}
// A pair that holds no path at all (MakePathPair refuses one; a caller can still pass it).
inline PathSpec NoPath() { return {{}, false, {}, false}; }

// A PathRequest built through the builders, released when it goes.
class Request {
 public:
  Request(const std::string& text, const std::vector<PathSpec>& specs, std::uint32_t start = 0) {
    request_ = static_cast<PathRequest*>(AllocZeroed(sizeof(PathRequest)));
    auto* pairs = static_cast<PathPair*>(AllocZeroed(sizeof(PathPair) * (specs.size() + 1)));
    for (std::size_t i = 0; i < specs.size(); ++i) {
      if (!specs[i].hasPath) continue;
      MakePathPair(&pairs[i], specs[i].path.c_str(),
                   specs[i].hasValue ? specs[i].value.c_str() : nullptr);
    }
    init_ = InitPathRequest(request_, text.c_str(), pairs, static_cast<std::uint32_t>(specs.size()),
                            start);
    FreePathPairs(pairs, static_cast<std::int32_t>(specs.size()));
  }
  ~Request() { FreePathRequest(request_); }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  PathRequest* get() const { return request_; }
  PathRequest* operator->() const { return request_; }
  ProtocolStatus init() const { return init_; }
  const PathEntry& entry(std::size_t i) const { return request_->entries[i]; }
  // The bytes of entry i's span in the request's document.
  std::string Span(std::size_t i) const {
    return std::string(request_->document + entry(i).foundOffset, entry(i).foundLength);
  }
  std::string Output() const { return std::string(request_->output, request_->outputLength); }

 private:
  PathRequest* request_ = nullptr;
  ProtocolStatus init_ = kStatusOk;
};

}  // namespace pushscan::testing
