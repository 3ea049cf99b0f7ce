#pragma once
// Byte-level helpers of the save-state stream (the framing is state_io, in
// state_stream.h). The CPU and add-on records are
// big-endian; the console component blocks are little-endian. Every byte goes
// through its own put/get so a short stream fails at the first missing byte.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <new>
#include <ostream>
#include <stdexcept>
#include <type_traits>

namespace zudarodi::state_bytes {

// What `os.put` does, without its sentry per byte: the state streams have no
// tied stream and no unitbuf to honour.
inline void writeU8(std::ostream& os, uint8_t v) {
  if (!os.good()) {
    if (os.bad()) os.setstate(std::ios::failbit);
    return;
  }
  if (std::ostream::traits_type::eq_int_type(os.rdbuf()->sputc(static_cast<char>(v)),
                                             std::ostream::traits_type::eof()))
    os.setstate(std::ios::badbit);
}

// What `is.get` does, likewise without its sentry (the count of the last
// unformatted read is left alone: every reader of it calls read or ignore).
inline bool readU8(std::istream& is, uint8_t& v) {
  if (!is.good()) {
    is.setstate(std::ios::failbit);
    return false;
  }
  const auto c = is.rdbuf()->sbumpc();
  if (std::istream::traits_type::eq_int_type(c, std::istream::traits_type::eof())) {
    is.setstate(std::ios::eofbit | std::ios::failbit);
    return false;
  }
  v = static_cast<uint8_t>(c);
  return true;
}

inline void writeU16BE(std::ostream& os, uint16_t v) {
  writeU8(os, uint8_t(v >> 8));
  writeU8(os, uint8_t(v));
}
inline void writeU32BE(std::ostream& os, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) writeU8(os, uint8_t(v >> s));
}
inline void writeU64BE(std::ostream& os, uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) writeU8(os, uint8_t(v >> s));
}

inline bool readU16BE(std::istream& is, uint16_t& v) {
  v = 0;
  for (int i = 0; i < 2; ++i) {
    uint8_t b;
    if (!readU8(is, b)) return false;
    v = uint16_t(v << 8 | b);
  }
  return true;
}
inline bool readU32BE(std::istream& is, uint32_t& v) {
  v = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b;
    if (!readU8(is, b)) return false;
    v = v << 8 | b;
  }
  return true;
}
inline bool readU64BE(std::istream& is, uint64_t& v) {
  v = 0;
  for (int i = 0; i < 8; ++i) {
    uint8_t b;
    if (!readU8(is, b)) return false;
    v = v << 8 | b;
  }
  return true;
}

template <size_t N>
void writeU16ArrayBE(std::ostream& os, const uint16_t (&words)[N]) {
  for (size_t i = 0; i < N; ++i) writeU16BE(os, words[i]);
}

// False on a short read; the words read so far stay stored.
template <size_t N>
bool readU16ArrayBE(std::istream& is, uint16_t (&words)[N]) {
  for (size_t i = 0; i < N; ++i) {
    uint16_t w;
    if (!readU16BE(is, w)) return false;
    words[i] = w;
  }
  return true;
}

// Little-endian fields of the component blocks.
template <class T>
void writeLE(std::ostream& os, T v) {
  using U = std::make_unsigned_t<T>;
  const U u = static_cast<U>(v);
  for (size_t i = 0; i < sizeof(T); ++i) writeU8(os, uint8_t(u >> (8 * i)));
}
template <class T>
bool readLE(std::istream& is, T& v) {
  using U = std::make_unsigned_t<T>;
  U u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    uint8_t b;
    if (!readU8(is, b)) return false;
    u = static_cast<U>(u | static_cast<U>(U(b) << (8 * i)));
  }
  v = static_cast<T>(u);
  return true;
}
// A flag byte: 0 or 1, anything else refused.
inline bool readBool(std::istream& is, bool& v) {
  uint8_t b = 0;
  if (!readLE(is, b) || b > 1) return false;
  v = b != 0;
  return true;
}

// Runs a record writer (false: it refused); running out of memory or a
// refused compression ends the write with false instead of an exception.
template <class Body>
bool writeGuarded(std::ostream& os, Body&& body) {
  try {
    if (!body()) return false;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  } catch (const std::runtime_error&) {
    return false;
  }
  return static_cast<bool>(os);
}

}  // namespace zudarodi::state_bytes
