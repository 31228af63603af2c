// FixedText: a zero-terminated text built by concatenation at compile time.
#pragma once

#include <cstddef>

namespace pushscan::protocol_detail {

// N counts the terminator, as for a string literal.
template <std::size_t N>
struct FixedText {
  char bytes[N] = {};

  constexpr FixedText() = default;
  constexpr FixedText(const char (&text)[N]) {  // NOLINT: implicit from literals on purpose
    for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
  }
  static constexpr std::size_t Length() { return N - 1; }
  constexpr const char* Text() const { return bytes; }
};

template <std::size_t A, std::size_t B>
constexpr FixedText<A + B - 1> operator+(const FixedText<A>& left, const FixedText<B>& right) {
  FixedText<A + B - 1> joined;
  for (std::size_t i = 0; i < A - 1; ++i) joined.bytes[i] = left.bytes[i];
  for (std::size_t i = 0; i < B; ++i) joined.bytes[A - 1 + i] = right.bytes[i];
  return joined;
}

template <std::size_t A, std::size_t B>
constexpr FixedText<A + B - 1> operator+(const FixedText<A>& left, const char (&right)[B]) {
  return left + FixedText<B>(right);
}

}  // namespace pushscan::protocol_detail
