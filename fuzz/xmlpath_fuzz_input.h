// The path-engine fuzz targets' input: a document, a zero byte, then one path per line (a tab starts a value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/memory_text.h"
#include "xmlpath/xmlpath.h"

namespace pushscan::fuzz {

// Turns raw fuzz bytes into a document with parallel lists of paths and values, then into a
// request for the path engine. Split fills the three lists in step, one entry per line, and
// MakeRequest pairs them by index; the caller frees the request.
struct Input {
  std::string document;
  std::vector<std::string> paths;
  std::vector<std::string> values;
  std::vector<bool> hasValue;
};

inline Input Split(const std::uint8_t* data, std::size_t size) {
  Input input;
  const std::string all(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = all.find('\0');
  input.document = all.substr(0, zero);
  const std::string rest = zero == std::string::npos ? "cmd" : all.substr(zero + 1);
  std::size_t at = 0;
  // With <=, an empty rest still gives one empty path, and "a\n" gives "a" and "". The last line
  // moves at past the end.
  while (at <= rest.size() && input.paths.size() < 64) {
    std::size_t end = rest.find('\n', at);
    if (end == std::string::npos) end = rest.size();
    std::string line = rest.substr(at, end - at);
    // Paths and values are later passed as C strings, so a line ends at its first zero byte.
    line = line.substr(0, line.find('\0'));
    const std::size_t tab = line.find('\t');
    input.paths.push_back(line.substr(0, tab));
    input.hasValue.push_back(tab != std::string::npos);
    input.values.push_back(tab == std::string::npos ? "" : line.substr(tab + 1));
    at = end + 1;
  }
  return input;
}

inline void Check(bool condition) {
  if (!condition) std::abort();
}

inline PathRequest* MakeRequest(const Input& input, bool withValues) {
  std::vector<PathPair> pairs(input.paths.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // "a\t" passes an empty value, while "a" passes null.
    const char* value = withValues && input.hasValue[i] ? input.values[i].c_str() : nullptr;
    Check(MakePathPair(&pairs[i], input.paths[i].c_str(), value) == kStatusOk);
  }
  auto* request = static_cast<PathRequest*>(AllocZeroed(sizeof(PathRequest)));
  Check(InitPathRequest(request, input.document.c_str(), pairs.data(),
                        static_cast<std::uint32_t>(pairs.size()), 0) == kStatusOk);
  // The pairs' texts are released once the request is built; they are not the caller's to free.
  for (PathPair& pair : pairs) {
    FreeBlock(pair.path);
    FreeBlock(pair.value);
  }
  return request;
}

}  // namespace pushscan::fuzz
