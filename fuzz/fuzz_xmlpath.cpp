// Fuzz target of the path engine: GetPathValues, its lenient form, GetAllPathValues and SetPathValues on one input.
//
// Input: the document, a zero byte, then one path per line; a tab in a line
// starts the new value of that path. Besides "no crash, no leak", it checks
// that spans stay inside the document, that the single and multi operations
// agree on first matches, and that a successful set holds each value where it
// says it wrote it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/xmlpath_fuzz_input.h"
#include "runtime/memory_text.h"
#include "xmlpath/xmlpath.h"

namespace {

using namespace pushscan;

using fuzz::Check;
using fuzz::Input;
using fuzz::MakeRequest;
using fuzz::Split;

void CheckSpans(const PathRequest& request) {
  Check(request.stopOffset <= request.documentLength);
  for (std::uint32_t i = 0; i < request.entryCount; ++i) {
    const PathEntry& entry = request.entries[i];
    Check(entry.foundOffset <= request.documentLength);
    Check(entry.foundLength <= request.documentLength - entry.foundOffset);
  }
}

// Each value stands in the output where its entry says it was written.
void CheckOutput(const PathRequest& request) {
  Check(request.outputLength <= kPathOutputCapacity);
  for (std::uint32_t i = 0; i < request.entryCount; ++i) {
    const PathEntry& entry = request.entries[i];
    const bool tookPart = entry.newValueLength > 0 && entry.status == kPathFound &&
                          (entry.foundLength > 0 || entry.foundOffset > 0);
    if (!tookPart) continue;
    Check(entry.outputOffset + entry.newValueLength <= request.outputLength);
    Check(std::memcmp(request.output + entry.outputOffset, entry.newValue, entry.newValueLength) ==
          0);
  }
}

void CheckAgainstMulti(const Input& input, const PathRequest& single, std::int32_t singleResult) {
  std::vector<const char*> paths;
  for (const std::string& path : input.paths) paths.push_back(path.c_str());
  MultiPathRequest* multi = nullptr;
  Check(MakeMultiPathRequest(&multi, input.document.c_str(), paths.data(),
                             static_cast<std::uint32_t>(paths.size())) == 0);
  const std::int32_t result = GetAllPathValues(multi);
  Check(result == singleResult);
  Check(multi->stopOffset == single.stopOffset);
  for (std::uint32_t i = 0; i < multi->entryCount; ++i) {
    const MultiPathEntry& entry = multi->entries[i];
    Check((entry.spanCount == 0) == (entry.spans == nullptr));
    if (entry.spanCount == 0) continue;
    Check(entry.spans[0].offset == single.entries[i].foundOffset);
    Check(entry.spans[0].length == single.entries[i].foundLength);
    for (std::uint32_t k = 0; k < entry.spanCount; ++k) {
      Check(entry.spans[k].offset + entry.spans[k].length <= multi->documentLength);
    }
  }
  Check(FreeMultiPathSpans(multi) == 0);
  FreeMultiPathRequest(multi);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input input = Split(data, size);
  PathRequest* request = MakeRequest(input, false);
  const std::int32_t result = GetPathValues(request);
  CheckSpans(*request);
  CheckAgainstMulti(input, *request, result);
  GetPathValuesLenient(request);
  CheckSpans(*request);
  FreePathRequest(request);

  request = MakeRequest(input, true);
  if (SetPathValues(request) == 0) CheckOutput(*request);
  CheckSpans(*request);
  FreePathRequest(request);
  return 0;
}
