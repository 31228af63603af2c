// XML path engine, public side: path pairs, requests, the engine operations and their codes.
//
// The engine reads the text found at element and attribute paths of one XML
// document, and writes new values at such paths, in one pass and without
// building a tree. Offsets in a request count from the request's own copy of
// the document. Every block here is made with AllocZeroed and released by the
// matching Free* operation.
#pragma once

#include <cstdint>

#include "runtime/protocol_status.h"  // the request builders report in ProtocolStatus codes

namespace pushscan {

// Result and status codes of the engine (full signed 32-bit values).
inline constexpr std::int32_t kPathFound = 1;
inline constexpr std::int32_t kPathRootClosed = 2;  // internal: the root's end tag was read
inline constexpr std::int32_t kPathErrParam = -2;
inline constexpr std::int32_t kPathErrNoDeclaration = -3;
inline constexpr std::int32_t kPathErrDeclarationNotAtStart = -4;
inline constexpr std::int32_t kPathErrTooShort = -5;
inline constexpr std::int32_t kPathErrUnterminated = -6;
inline constexpr std::int32_t kPathErrBadMarkup = -7;
inline constexpr std::int32_t kPathErrBadAttribute = -8;
inline constexpr std::int32_t kPathErrNoPath = -9;
inline constexpr std::int32_t kPathErrEndTagMismatch = -10;
inline constexpr std::int32_t kPathErrNoMemory = -11;
inline constexpr std::int32_t kPathErrNoRoom = -12;
inline constexpr std::int32_t kPathErrWrongRoot = -13;
inline constexpr std::int32_t kPathNotFound = -101;
inline constexpr std::int32_t kPathEmptyElement = -102;
inline constexpr std::int32_t kPathEmptyTag = -103;

inline constexpr std::uint32_t kPathLenient = 0x1000;
inline constexpr std::uint64_t kPathOutputCapacity = 1024;

struct PathPair {
  char* path;   // owned
  char* value;  // owned, or null
};

struct PathEntry {
  char* path;  // owned copy, or null
  std::uint64_t pathLength;
  std::uint64_t foundOffset;
  std::uint64_t foundLength;
  char* newValue;  // owned copy, or null
  std::uint64_t outputOffset;
  std::uint64_t newValueLength;
  std::int32_t status;
};

struct PathRequest {
  char* document;  // own zero-terminated copy from the start offset on
  std::uint64_t documentLength;
  char* output;  // kPathOutputCapacity bytes, no terminator after a rewrite
  std::uint64_t outputLength;
  PathEntry* entries;
  std::uint32_t entryCount;
  std::uint64_t stopOffset;
};

struct ValueSpan {
  std::uint64_t offset;
  std::uint64_t length;
};

struct MultiPathEntry {
  char* path;  // the caller's
  std::uint64_t pathLength;
  ValueSpan* spans;  // made by the engine; must be null when an operation starts
  std::uint32_t spanCount;
  std::int32_t status;
};

struct MultiPathRequest {
  char* document;
  std::uint64_t documentLength;
  char* output;  // never touched by the engine
  std::uint64_t outputLength;
  MultiPathEntry* entries;
  std::uint32_t entryCount;
  std::uint64_t stopOffset;
};

// Request builders.
ProtocolStatus MakePathPair(PathPair* pair, const char* path, const char* value);
void FreePathPairs(PathPair* pairs, std::int32_t n);
ProtocolStatus InitPathRequest(PathRequest* request, const char* text, const PathPair* pairs,
                               std::uint32_t n, std::uint32_t startOffset);
void FreePathRequest(PathRequest* request);

// Multi requests: made and released by a small pair of operations of our own.
// MakeMultiPathRequest copies the text and the paths (null paths stay null).
std::int32_t MakeMultiPathRequest(MultiPathRequest** out, const char* text,
                                  const char* const* paths, std::uint32_t n);
void FreeMultiPathRequest(MultiPathRequest* multi);

// Engine operations: 0 or a negative engine code.
std::int32_t GetPathValues(PathRequest* request);
std::int32_t GetPathValuesLenient(PathRequest* request);
std::int32_t SetPathValues(PathRequest* request);
std::int32_t GetAllPathValues(MultiPathRequest* multi);
std::int32_t FreeMultiPathSpans(MultiPathRequest* multi);

}  // namespace pushscan
