// XML path engine: paths compiled once, for callers that walk the same fixed paths again and again.
//
// A walk compiles its request's paths into a tree before it reads the
// document. A caller whose paths never change (the command protocol's answer
// and template paths) compiles them once into a set and walks requests over
// the set: the results are those of the request's operation with the set's
// paths in the request's entries. The set names the paths, which must outlive
// it, and makes no block; once prepared it is only read, so walks in several
// threads may share it. A walk over a set makes only its current path's block.
#pragma once

#include <cstdint>

#include "xmlpath/xmlpath.h"

namespace pushscan {

inline constexpr std::uint32_t kPreparedMostPaths = 8;
inline constexpr std::uint32_t kPreparedMostNodes = 32;  // the segments of all paths together

// Filled by PreparePaths; opaque to its callers.
struct PreparedPaths {
  alignas(8) unsigned char storage[4096];
};

// Compiles paths[0, n): 0, or kPathErrParam when a path is null or empty, or
// the paths are more than the set holds.
std::int32_t PreparePaths(PreparedPaths* set, const char* const* paths, std::uint32_t n);

// GetPathValues and SetPathValues over a prepared set: the request's entries,
// one per path of the set, take the results (and give the new values); their
// own paths are not read.
std::int32_t GetPreparedPathValues(PathRequest* request, const PreparedPaths* set);
std::int32_t SetPreparedPathValues(PathRequest* request, const PreparedPaths* set);

}  // namespace pushscan
