// Owners for the path engine's pairs and requests, and the passing up of engine codes.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/protocol.h"
#include "protocol/src/command_templates.h"
#include "runtime/memory_text.h"
#include "xmlpath/xmlpath.h"

namespace pushscan::protocol_detail {

// An engine code arrives in its low 16 bits: -n becomes 65536 - n.
inline ProtocolStatus EngineStatus(std::int32_t code) {
  return static_cast<ProtocolStatus>(static_cast<std::uint32_t>(code) & 0xFFFFu);
}

// A new zero-terminated copy of bytes, or null when memory runs out.
inline char* CopyToNewText(std::string_view bytes) {
  auto* text = static_cast<char*>(AllocZeroed(bytes.size() + 1));
  if (text != nullptr) MoveBytes(bytes.data(), text, bytes.size());
  return text;
}

// The pairs of one command template, on the stack. A pair names texts that
// outlive the array, or names its path and holds a copy of its value; exactly
// the copies that were made are released.
class PairArray {
 public:
  static constexpr std::uint32_t kMostPairs = kMostTemplatePairs;

  explicit PairArray(std::uint32_t capacity)
      : capacity_(capacity < kMostPairs ? capacity : kMostPairs) {}
  ~PairArray() {
    for (std::uint32_t i = 0; i < made_; ++i) {
      if (copied_[i]) FreeBlock(pairs_[i].value);
    }
  }
  PairArray(const PairArray&) = delete;
  PairArray& operator=(const PairArray&) = delete;

  ProtocolStatus Name(const char* path, const char* value) {
    if (made_ == capacity_) return kStatusFailed;
    pairs_[made_++] = {const_cast<char*>(path), const_cast<char*>(value)};
    return kStatusOk;
  }
  // Makes the next pair with a copy of its value; a pair that failed holds
  // nothing and is not counted.
  ProtocolStatus CopyValue(const char* path, const char* value) {
    if (made_ == capacity_) return kStatusFailed;
    char* copy = CopyToNewText(value);
    if (copy == nullptr) return kStatusNoMemory;
    pairs_[made_] = {const_cast<char*>(path), copy};
    copied_[made_++] = true;
    return kStatusOk;
  }
  const PathPair* Pairs() const { return pairs_; }
  std::uint32_t Made() const { return made_; }

 private:
  PathPair pairs_[kMostPairs] = {};
  bool copied_[kMostPairs] = {};
  std::uint32_t capacity_;
  std::uint32_t made_ = 0;
};

// A request on the stack over texts that outlive it. The engine only reads the
// document, the paths and the values, so the request names them where they
// are instead of copying them; it owns no block. Offsets count from the named
// document. A text that cannot be measured is left out, as a missing one, the
// way InitPathRequest leaves it out of its copies.
template <std::uint32_t kMostEntries>
class NamedRequest {
 public:
  NamedRequest(const char* document, std::uint64_t documentLength, const PathPair* pairs,
               std::uint32_t n) {
    request_.document = const_cast<char*>(document);
    request_.documentLength = documentLength;
    request_.entries = entries_;
    request_.entryCount = n < kMostEntries ? n : kMostEntries;
    for (std::uint32_t i = 0; i < request_.entryCount; ++i) {
      Name(pairs[i].path, &entries_[i].path, &entries_[i].pathLength);
      Name(pairs[i].value, &entries_[i].newValue, &entries_[i].newValueLength);
    }
  }
  NamedRequest(const NamedRequest&) = delete;
  NamedRequest& operator=(const NamedRequest&) = delete;

  PathRequest* Get() { return &request_; }

 private:
  static void Name(char* text, char** slot, std::uint64_t* length) {
    const int measured = text != nullptr ? TextLength(text) : -1;
    if (measured < 0) return;
    *slot = text;
    *length = static_cast<std::uint64_t>(measured);
  }

  PathRequest request_{};
  PathEntry entries_[kMostEntries] = {};
};

// The text of entry i in the request's copy of the document; false when the
// span does not lie inside that copy.
inline bool EntryText(const PathRequest& request, std::uint32_t i, std::string_view* out) {
  if (request.entries == nullptr || i >= request.entryCount || request.document == nullptr) {
    return false;
  }
  const PathEntry& entry = request.entries[i];
  if (entry.foundOffset > request.documentLength ||
      entry.foundLength > request.documentLength - entry.foundOffset) {
    return false;
  }
  *out = std::string_view(request.document + entry.foundOffset, entry.foundLength);
  return true;
}

}  // namespace pushscan::protocol_detail
