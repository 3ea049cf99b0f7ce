#pragma once
// Framing of the save-state stream: header, add-on sections measured by a
// counting pass, the ROM identity section, the end-of-stream rule, the
// counting or bounded output buffer, and the compression helpers of the
// picture sections. The console's component blocks plug into this framing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "state/formats/save_state_files.h"

enum class VideoStandard : uint8_t;

namespace state_io {

inline constexpr uint32_t SAVE_MAGIC = 0x47454E53;  // "SNEG" in the stream
inline constexpr uint32_t SAVE_VERSION = 81;
inline constexpr uint16_t CARTRIDGE_HARDWARE_STATE_VERSION = 2;
inline constexpr uint16_t STATE_ROM_IDENTITY_VERSION = 2;
inline constexpr char STATE_YM_SLOT_TIMING_MAGIC[4] = {'Y', 'M', 'S', '1'};
inline constexpr char STATE_WIDE_AUDIO_MIX_MAGIC[4] = {'A', 'F', 'M', '1'};
inline constexpr char STATE_PSG_OUTPUT_MAGIC[4] = {'P', 'S', 'G', '1'};
inline constexpr char STATE_OUTPUT_HISTORY_MAGIC[4] = {'V', 'D', 'H', '1'};
inline constexpr char STATE_OUTPUT_HISTORY_RAW_MAGIC[4] = {'V', 'D', 'H', 'R'};
// The thumbnail that ends the file form is the slot files' own.
using SaveStateFiles::kThumbnailBytes;
using SaveStateFiles::kThumbnailHeight;
using SaveStateFiles::kThumbnailPixels;
using SaveStateFiles::kThumbnailWidth;
inline constexpr uint32_t kAddOnSectionLimit = 0x200000;
inline constexpr uint32_t kIdentityStringLimit = 4096;

// Add-on hardware kinds, the same numbering everywhere in the stream.
enum AddOnKind : uint8_t {
  kAddOnNone = 0,
  kAddOnSvp = 1,
  kAddOnMars = 2,
  kAddOnLockOn = 3,
  kAddOnMegaCd = 4
};

// Counts the bytes written and, with a target, appends them to it; refuses
// (and remembers it) any write that would pass the limit. The vector never
// grows past the limit. Single bytes gather in a small put area, so most
// writes are a store rather than a virtual call; `written()` counts them and
// `pubsync()` (or the stream's flush) hands them to the target.
class StateOutputBuffer : public std::streambuf {
 public:
  StateOutputBuffer(uint64_t limit, std::vector<uint8_t>* target) : limit(limit), target(target) { reopen(); }

  uint64_t accepted = 0;  // handed to the target; written() adds the put area
  bool exceeded = false;
  uint64_t limit;
  std::vector<uint8_t>* target;

  uint64_t written() const { return accepted + static_cast<uint64_t>(pptr() - pbase()); }

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize n) override;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  static constexpr size_t kStageBytes = 4096;
  // Moves the put area's bytes on; they are within the limit by construction.
  void drain();
  void append(const char* bytes, size_t n);
  // A fresh put area no larger than the room left under the limit.
  void reopen() {
    const uint64_t room = limit - accepted;
    setp(stage, stage + static_cast<size_t>(std::min<uint64_t>(room, kStageBytes)));
  }
  char stage[kStageBytes];
};

// The bounded in-memory writer of rewind checkpoints: runs `write` (which
// returns the stream writer's result) into `out` through a StateOutputBuffer
// limited to `maxBytes`, reserving `expectedBytes` (or the current capacity)
// up front. 0 written, `out` exactly the stream; 1 the limit was exceeded
// (or `maxBytes` is 0); 2 any other failure. On 1 and 2 `out` is released.
template <class Writer>
int writeBounded(std::vector<uint8_t>& out, size_t maxBytes, const size_t* expectedBytes, Writer&& write) {
  auto release = [&out] { std::vector<uint8_t>().swap(out); };
  if (maxBytes == 0) {
    release();
    return 1;
  }
  try {
    const size_t wanted =
        expectedBytes ? std::min(maxBytes, *expectedBytes) : std::min(maxBytes, out.capacity());
    if (out.capacity() > maxBytes || out.capacity() < wanted) {
      release();
      out.reserve(wanted);
    }
    out.clear();
    StateOutputBuffer buffer(maxBytes, &out);
    std::ostream os(&buffer);
    const bool ok = write(os);
    buffer.pubsync();
    if (!ok || !os || buffer.accepted > maxBytes) {
      const bool exceeded = buffer.exceeded;
      release();
      return exceeded ? 1 : 2;
    }
    out.resize(static_cast<size_t>(buffer.accepted));
    return 0;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  } catch (const std::runtime_error&) {
  }
  release();
  return 2;
}

// Writes the header: magic and version, little-endian.
void writeHeader(std::ostream& os);
// True when the stream opens with the magic and version 81.
bool readHeader(std::istream& is);

// The end rule: a memory stream ends right after its last section; a file
// stream has exactly one thumbnail after it and nothing more.
bool validateSaveStateTail(std::istream& is, bool fileFormat);

// A u32 length, then the bytes; the length is checked before allocating.
void writeString(std::ostream& os, const std::string& s);
bool readString(std::istream& is, std::string& s, uint32_t limit = kIdentityStringLimit);

struct RomIdentity {
  std::string romSha1;
  std::string softPatchPath;
  std::string softPatchSha1;
  uint8_t boardKind = kAddOnNone;
  std::string upperRomSha1;
  std::string upmemIdentity;
};
void writeRomIdentity(std::ostream& os, const RomIdentity& id);
bool readRomIdentity(std::istream& is, RomIdentity& id);

// The running console's side of the identity checks.
struct ConsoleIdentity {
  uint8_t boardKind = kAddOnNone;
  std::string romSha1;  // the cartridge's
  bool romImageEmpty = true;
  bool softPatchPresent = false;
  std::string softPatchSha1;
  std::string upperRomSha1;   // the cartridge held by the lock-on hardware
  std::string upmemIdentity;  // the lock-on hardware's
};
// The board and lock-on ROM checks; a mismatch sets `error` and refuses.
bool checkIdentity(const RomIdentity& saved, const ConsoleIdentity& console, std::string& error);
// The loaded-anyway warning of an accepted state, or empty.
std::string loadedAnywayWarning(const RomIdentity& saved, const ConsoleIdentity& console);

// Measures `body` with a counting pass, then writes the u32 length, the
// optional flag byte (`flag` >= 0) and the body itself. False when the
// measuring pass fails or the length does not fit in a u32.
template <class Body>
bool writeMeasured(std::ostream& os, Body&& body, int flag = -1) {
  StateOutputBuffer counter(0xFFFFFFFFull, nullptr);
  std::ostream counting(&counter);
  body(counting);
  if (!counting || counter.exceeded) return false;
  const uint32_t length = static_cast<uint32_t>(counter.written());
  for (int i = 0; i < 4; ++i) os.put(static_cast<char>(length >> (8 * i)));
  if (flag >= 0) os.put(static_cast<char>(flag));
  body(os);
  return static_cast<bool>(os);
}

// Reads exactly `length` bytes (already range-checked by the caller).
bool readPayload(std::istream& is, uint32_t length, std::string& out);

// The output rows that the line in progress has touched.
std::vector<uint16_t> savedOutputRows(int line, int pixelsOutput, VideoStandard standard);

// zlib level 1; throws std::runtime_error "Cannot compress state history".
std::vector<uint8_t> compressStateHistory(std::vector<uint8_t> bytes);
// The same into `out`, whose storage is kept from call to call (it only
// grows): returns the compressed length at out.data(). A file-form save
// compresses megabytes, and fresh buffers of that size cost more in page
// faults and clearing than the compression itself.
size_t compressStateHistoryInto(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
// The Adler-32 checksum of zlib streams (RFC 1950).
uint32_t adler32Of(const uint8_t* data, size_t size);
// Largest compressed length accepted for an input of n bytes (saturating).
uint64_t compressedLengthLimit(uint64_t n);
// Inflates `compressed` into exactly `size` bytes; false unless the stream
// produces exactly that and consumes all of `compressed`.
bool inflateExact(const std::string& compressed, size_t size, std::vector<uint8_t>& out);

}  // namespace state_io
