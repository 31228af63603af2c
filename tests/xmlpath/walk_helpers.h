// Test helpers: run one operation over a document and paths and read back results as texts.
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/xmlpath/oracle/oracle.h"
#include "tests/xmlpath/xml_fixtures.h"
#include "xmlpath/src/layers.h"

namespace pushscan::testing {

// The steps of a walk that the engine runs inside one pass; the layer tests
// drive them on the reference walk.
using oracle::CheckDeclaration;
using oracle::CloseElement;
using oracle::HandleEndTag;
using oracle::HandleStartTag;
using oracle::MatchPath;
using oracle::RecordAttributeMatches;
using oracle::RecordElementMatch;
using oracle::RecordTextSpan;

// Names table-driven cases after their name field.
struct CaseName {
  template <typename T>
  std::string operator()(const ::testing::TestParamInfo<T>& info) const {
    return info.param.name;
  }
};

struct Found {
  std::int32_t status;
  std::string text;  // the span's bytes
  bool operator==(const Found&) const = default;
  friend void PrintTo(const Found& found, std::ostream* out) {
    *out << "{" << found.status << ", \"" << found.text << "\"}";
  }
};

struct Outcome {
  std::int32_t result;
  std::uint64_t stopOffset;
  std::vector<Found> entries;
  std::vector<std::uint64_t> offsets;
};

inline Outcome RunGet(const std::string& text, const std::vector<std::string>& paths,
                      bool lenient = false) {
  std::vector<PathSpec> specs;
  for (const std::string& path : paths) specs.push_back(At(path));
  Request request(text, specs);
  Outcome outcome{};
  outcome.result = lenient ? GetPathValuesLenient(request.get()) : GetPathValues(request.get());
  outcome.stopOffset = request->stopOffset;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    outcome.entries.push_back({request.entry(i).status, request.Span(i)});
    outcome.offsets.push_back(request.entry(i).foundOffset);
  }
  return outcome;
}

// GetAllPathValues over a multi request made by MakeMultiPathRequest.
struct MultiOutcome {
  std::int32_t result;
  std::vector<std::int32_t> statuses;
  std::vector<std::vector<std::string>> spans;
};

inline MultiOutcome RunGetAll(const std::string& text, const std::vector<std::string>& paths) {
  std::vector<const char*> raw;
  for (const std::string& path : paths) raw.push_back(path.c_str());
  MultiPathRequest* multi = nullptr;
  MultiOutcome outcome{};
  outcome.result = MakeMultiPathRequest(&multi, text.c_str(), raw.data(),
                                        static_cast<std::uint32_t>(raw.size()));
  if (outcome.result != 0) return outcome;
  outcome.result = GetAllPathValues(multi);
  for (std::uint32_t i = 0; i < multi->entryCount; ++i) {
    const MultiPathEntry& entry = multi->entries[i];
    outcome.statuses.push_back(entry.status);
    std::vector<std::string> spans;
    for (std::uint32_t k = 0; k < entry.spanCount; ++k) {
      spans.emplace_back(multi->document + entry.spans[k].offset, entry.spans[k].length);
    }
    outcome.spans.push_back(spans);
  }
  FreeMultiPathRequest(multi);
  return outcome;
}

// A reference walk over a request, for driving the layers one call at a time.
class Walk {
 public:
  Walk(const std::string& text, const std::vector<std::string>& paths, std::uint32_t flags = 0)
      : Walk(text, Specs(paths), flags) {}
  Walk(const std::string& text, const std::vector<PathSpec>& specs, std::uint32_t flags = 0)
      : request_(text, specs) {
    created_ = oracle::CreatePathWalk(&walk_, flags, request_.get(), nullptr);
  }
  ~Walk() { oracle::FreePathWalk(walk_); }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  oracle::PathWalk* get() const { return walk_; }
  oracle::PathWalk* operator->() const { return walk_; }
  std::int32_t created() const { return created_; }
  const char* document() const { return request_->document; }
  std::string CurrentPath() const {
    return walk_->currentPath == nullptr ? std::string("<none>") : std::string(walk_->currentPath);
  }
  // Appends an element segment and its attributes as the walker would.
  std::int32_t Open(const std::string& name) {
    return oracle::AppendPathSegment(walk_, '/', Keep(name), name.size());
  }
  std::int32_t Attribute(const std::string& name, const std::string& quotedValue) {
    std::int32_t result = oracle::AppendPathSegment(walk_, ' ', Keep(name), name.size());
    if (result == 0)
      result = oracle::AppendPathSegment(walk_, '=', Keep(quotedValue), quotedValue.size());
    return result;
  }
  // Texts handed to the walk must outlive it.
  const char* Keep(const std::string& text) {
    kept_.push_back(text);
    return kept_.back().c_str();
  }

 private:
  static std::vector<PathSpec> Specs(const std::vector<std::string>& paths) {
    std::vector<PathSpec> specs;
    for (const std::string& path : paths) specs.push_back(At(path));
    return specs;
  }
  Request request_;
  oracle::PathWalk* walk_ = nullptr;
  std::int32_t created_ = 0;
  std::deque<std::string> kept_{};
};

}  // namespace pushscan::testing
