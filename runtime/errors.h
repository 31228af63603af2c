// Error codes shared by every operation of the runtime library.
#pragma once

namespace pushscan {

inline constexpr int kErrMemory = -108;       // an allocation gave no block
inline constexpr int kErrParam = -128;        // bad argument, or any thread/lock failure
inline constexpr int kErrIO = -138;           // a stream operation failed
inline constexpr int kErrSize = -148;         // a stored length is zero or negative
inline constexpr int kResourceNotFound = -1;  // resource reader: no such (type, id)

}  // namespace pushscan
