#pragma once
// The field visitors of the save-state blocks. A chip lists its saved fields
// once, beside them, in a member template
//
//   template <class F> void visitState(F& f);
//
// (or, for a plain struct whose header should stay bare, a free
// `template <class F, class S> void visitState(F& f, S& s)` found by
// argument-dependent lookup), and the same list writes and reads. The chips'
// folders never include state/: F is only a template parameter, and this is
// what a list may use of it:
//
//   f(x)                  x in the stream: integers and enums at their width
//                         in the block's byte order, bools as one byte (a
//                         read refuses anything above 1), floating point as
//                         the bits of a double, arrays, std::array and
//                         std::span element by element, structs through
//                         their own visitState
//   f.template as<T>(x)   x travels as the integer type T
//   f.zero(n)             n zero bytes (a read skips them)
//   F::kReading           the direction, for work only one side does
//   f.refuseUnless(c)     the load fails unless c holds (writing: nothing)
//   f.ok                  false once a read ran short or was refused
//   f.peek()              reading only: the next byte, not taken, or -1 at
//                         the end (for a record that may be absent)
//
// A writing list only reads the chip (the writer is handed it const), so work
// that changes fields sits under F::kReading. A reading list may read into
// the chip itself only where a refused load may leave it changed; otherwise
// it reads into a copy and stores that when f.ok.
// A list with a byte order of its own (the CPU blocks are big-endian) is run
// with the matching Writer/Reader pair below.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <span>
#include <type_traits>
#include <utility>

#include "state/state_bytes.h"

namespace state_visitor {

// Sequences visited element by element: std::array and std::span.
template <class T>
struct IsSequence : std::false_type {};
template <class T, size_t N>
struct IsSequence<std::array<T, N>> : std::true_type {};
template <class T, size_t N>
struct IsSequence<std::span<T, N>> : std::true_type {};

template <class T, class F>
concept HasMemberList = requires(T& v, F& f) {
  v.visitState(f);
};

template <class T>
struct IsSpan : std::false_type {};
template <class T, size_t N>
struct IsSpan<std::span<T, N>> : std::true_type {};

template <class T>
struct ElementOf {
  using type = std::remove_all_extents_t<T>;
};
template <class T, size_t N>
struct ElementOf<std::span<T, N>> {
  using type = std::remove_const_t<T>;
};

// C arrays and spans of plain integers whose memory already holds the
// stream's bytes go out and come in whole: bytes in either byte order, wider
// integers when the host's order is the block's little-endian one.
template <class T, std::endian E, class U = typename ElementOf<T>::type>
constexpr bool kBulk = (std::is_array_v<T> || IsSpan<T>::value) && std::is_integral_v<U> &&
                       !std::is_same_v<U, bool> &&
                       (sizeof(U) == 1 || (std::endian::native == E && E == std::endian::little));

template <class T>
std::pair<const char*, size_t> bytesOf(const T& v) {
  if constexpr (std::is_array_v<T>) {
    return {reinterpret_cast<const char*>(&v), sizeof v};
  } else {
    return {reinterpret_cast<const char*>(v.data()), v.size_bytes()};
  }
}

template <std::endian E, class T>
void put(std::ostream& os, T v) {
  using U = std::make_unsigned_t<T>;
  const U u = static_cast<U>(v);
  for (size_t i = 0; i < sizeof(T); ++i) {
    const size_t shift = E == std::endian::little ? 8 * i : 8 * (sizeof(T) - 1 - i);
    zudarodi::state_bytes::writeU8(os, uint8_t(u >> shift));
  }
}

template <std::endian E, class T>
bool get(std::istream& is, T& v) {
  using U = std::make_unsigned_t<T>;
  U u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    uint8_t b;
    if (!zudarodi::state_bytes::readU8(is, b)) return false;
    const size_t shift = E == std::endian::little ? 8 * i : 8 * (sizeof(T) - 1 - i);
    u = static_cast<U>(u | static_cast<U>(U(b) << shift));
  }
  v = static_cast<T>(u);
  return true;
}

template <std::endian E>
struct StreamWriter {
  std::ostream& os;
  static constexpr bool kReading = false;
  bool ok = true;

  template <class T>
  void operator()(const T& v) {
    if constexpr (kBulk<T, E>) {
      const auto [bytes, size] = bytesOf(v);
      os.write(bytes, static_cast<std::streamsize>(size));
    } else if constexpr (std::is_same_v<T, bool>) {
      zudarodi::state_bytes::writeU8(os, v ? 1 : 0);
    } else if constexpr (std::is_enum_v<T>) {
      put<E>(os, static_cast<std::underlying_type_t<T>>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
      put<E>(os, std::bit_cast<uint64_t>(static_cast<double>(v)));
    } else if constexpr (std::is_array_v<T> || IsSequence<T>::value) {
      for (const auto& e : v) (*this)(e);
    } else if constexpr (std::is_arithmetic_v<T>) {
      put<E>(os, v);
    } else if constexpr (HasMemberList<T, StreamWriter>) {
      // The list is shared with the reader; the writer only reads through it.
      const_cast<T&>(v).visitState(*this);
    } else {
      visitState(*this, v);
    }
  }
  template <class As, class T>
  void as(const T& v) {
    (*this)(static_cast<As>(v));
  }
  void zero(size_t n) {
    static const char zeros[4096] = {};
    for (; n > 0; n -= std::min(n, sizeof zeros)) os.write(zeros, std::streamsize(std::min(n, sizeof zeros)));
  }
  void refuseUnless(bool) {}
};

template <std::endian E>
struct StreamReader {
  std::istream& is;
  static constexpr bool kReading = true;
  bool ok = true;

  template <class T>
  void operator()(T& v) {
    if (!ok) return;
    if constexpr (kBulk<T, E>) {
      const auto [bytes, size] = bytesOf(v);
      is.read(const_cast<char*>(bytes), static_cast<std::streamsize>(size));
      ok = is.gcount() == static_cast<std::streamsize>(size) && !is.fail();
    } else if constexpr (std::is_same_v<T, bool>) {
      uint8_t b = 0;
      ok = zudarodi::state_bytes::readU8(is, b) && b <= 1;
      v = b != 0;
    } else if constexpr (std::is_enum_v<T>) {
      std::underlying_type_t<T> u{};
      ok = get<E>(is, u);
      v = static_cast<T>(u);
    } else if constexpr (std::is_floating_point_v<T>) {
      uint64_t bits = 0;
      ok = get<E>(is, bits);
      v = static_cast<T>(std::bit_cast<double>(bits));
    } else if constexpr (std::is_array_v<T> || IsSequence<T>::value) {
      for (auto& e : v) (*this)(e);
    } else if constexpr (std::is_arithmetic_v<T>) {
      ok = get<E>(is, v);
    } else if constexpr (HasMemberList<T, StreamReader>) {
      v.visitState(*this);
    } else {
      visitState(*this, v);
    }
  }
  template <class As, class T>
  void as(T& v) {
    As a{};
    (*this)(a);
    v = static_cast<T>(a);
  }
  void zero(size_t n) {
    if (ok) ok = static_cast<size_t>(is.ignore(static_cast<std::streamsize>(n)).gcount()) == n && !is.fail();
  }
  void refuseUnless(bool condition) { ok = ok && condition; }
  int peek() { return is.peek(); }
};

// The console's component blocks are little-endian; the CPU blocks big-endian.
using Writer = StreamWriter<std::endian::little>;
using Reader = StreamReader<std::endian::little>;
using BigEndianWriter = StreamWriter<std::endian::big>;
using BigEndianReader = StreamReader<std::endian::big>;

}  // namespace state_visitor
