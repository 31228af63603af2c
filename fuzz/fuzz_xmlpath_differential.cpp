// Differential fuzz target: the engine's walk against the tests' reference walk, on every operation.
//
// Input as for fuzz_xmlpath: the document, a zero byte, then one path per
// line; a tab in a line starts the new value of that path. Both walks run on
// requests made alike, and every result, stop offset, span, status, output
// offset, output length and the whole output area must be the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/memory_text.h"
#include "tests/xmlpath/oracle/oracle.h"
#include "xmlpath/xmlpath.h"

namespace {

using namespace pushscan;

struct Input {
  std::string document;
  std::vector<std::string> paths;
  std::vector<std::string> values;
  std::vector<bool> hasValue;
};

Input Split(const std::uint8_t* data, std::size_t size) {
  Input input;
  const std::string all(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = all.find('\0');
  input.document = all.substr(0, zero);
  const std::string rest = zero == std::string::npos ? "cmd" : all.substr(zero + 1);
  std::size_t at = 0;
  while (at <= rest.size() && input.paths.size() < 64) {
    std::size_t end = rest.find('\n', at);
    if (end == std::string::npos) end = rest.size();
    std::string line = rest.substr(at, end - at);
    line = line.substr(0, line.find('\0'));
    const std::size_t tab = line.find('\t');
    input.paths.push_back(line.substr(0, tab));
    input.hasValue.push_back(tab != std::string::npos);
    input.values.push_back(tab == std::string::npos ? "" : line.substr(tab + 1));
    at = end + 1;
  }
  return input;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

PathRequest* MakeRequest(const Input& input, bool withValues) {
  std::vector<PathPair> pairs(input.paths.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const char* value = withValues && input.hasValue[i] ? input.values[i].c_str() : nullptr;
    Check(MakePathPair(&pairs[i], input.paths[i].c_str(), value) == kStatusOk);
  }
  auto* request = static_cast<PathRequest*>(AllocZeroed(sizeof(PathRequest)));
  Check(InitPathRequest(request, input.document.c_str(), pairs.data(),
                        static_cast<std::uint32_t>(pairs.size()), 0) == kStatusOk);
  for (PathPair& pair : pairs) {
    FreeBlock(pair.path);
    FreeBlock(pair.value);
  }
  return request;
}

void CheckSame(const PathRequest& a, const PathRequest& b) {
  Check(a.stopOffset == b.stopOffset);
  Check(a.outputLength == b.outputLength);
  Check(std::memcmp(a.output, b.output, kPathOutputCapacity) == 0);
  for (std::uint32_t i = 0; i < a.entryCount; ++i) {
    const PathEntry& x = a.entries[i];
    const PathEntry& y = b.entries[i];
    Check(x.foundOffset == y.foundOffset && x.foundLength == y.foundLength && x.status == y.status &&
          x.outputOffset == y.outputOffset);
  }
}

using SingleOperation = std::int32_t (*)(PathRequest*);

void CompareSingle(const Input& input, bool withValues, SingleOperation engine, SingleOperation reference) {
  PathRequest* a = MakeRequest(input, withValues);
  PathRequest* b = MakeRequest(input, withValues);
  Check(engine(a) == reference(b));
  CheckSame(*a, *b);
  FreePathRequest(a);
  FreePathRequest(b);
}

MultiPathRequest* MakeMulti(const Input& input) {
  std::vector<const char*> paths;
  for (const std::string& path : input.paths) paths.push_back(path.c_str());
  MultiPathRequest* multi = nullptr;
  Check(MakeMultiPathRequest(&multi, input.document.c_str(), paths.data(),
                             static_cast<std::uint32_t>(paths.size())) == 0);
  return multi;
}

void CompareMulti(const Input& input) {
  MultiPathRequest* a = MakeMulti(input);
  MultiPathRequest* b = MakeMulti(input);
  Check(GetAllPathValues(a) == oracle::GetAllPathValues(b));
  Check(a->stopOffset == b->stopOffset);
  for (std::uint32_t i = 0; i < a->entryCount; ++i) {
    const MultiPathEntry& x = a->entries[i];
    const MultiPathEntry& y = b->entries[i];
    Check(x.status == y.status && x.spanCount == y.spanCount);
    for (std::uint32_t k = 0; k < x.spanCount; ++k) {
      Check(x.spans[k].offset == y.spans[k].offset && x.spans[k].length == y.spans[k].length);
    }
  }
  FreeMultiPathRequest(a);
  FreeMultiPathRequest(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input input = Split(data, size);
  CompareSingle(input, false, GetPathValues, oracle::GetPathValues);
  CompareSingle(input, false, GetPathValuesLenient, oracle::GetPathValuesLenient);
  CompareSingle(input, true, SetPathValues, oracle::SetPathValues);
  CompareMulti(input);
  return 0;
}
