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

#include "fuzz/xmlpath_fuzz_input.h"
#include "runtime/memory_text.h"
#include "tests/xmlpath/oracle/oracle.h"
#include "xmlpath/xmlpath.h"

namespace {

using namespace pushscan;

using fuzz::Check;
using fuzz::Input;
using fuzz::MakeRequest;
using fuzz::Split;

void CheckSame(const PathRequest& a, const PathRequest& b) {
  Check(a.stopOffset == b.stopOffset);
  Check(a.outputLength == b.outputLength);
  Check(std::memcmp(a.output, b.output, kPathOutputCapacity) == 0);
  for (std::uint32_t i = 0; i < a.entryCount; ++i) {
    const PathEntry& x = a.entries[i];
    const PathEntry& y = b.entries[i];
    Check(x.foundOffset == y.foundOffset && x.foundLength == y.foundLength &&
          x.status == y.status && x.outputOffset == y.outputOffset);
  }
}

using SingleOperation = std::int32_t (*)(PathRequest*);

void CompareSingle(const Input& input, bool withValues, SingleOperation engine,
                   SingleOperation reference) {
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
