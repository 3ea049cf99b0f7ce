#pragma once
// Compressed audio track files built byte by byte, for the shapes no
// encoder writes: Ogg pages and Vorbis headers, one-byte Vorbis packets, a
// last granule position that claims more than the file holds, FLAC
// streams of constant subframes, and FLAC frames that all say they are the
// first; and the memory a piece of work took. Used by the tests and by the
// track benchmark.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace audio_fixture {

using Bytes = std::vector<uint8_t>;

// Bits in Vorbis order: each field from its lowest bit up, bytes filled
// from their lowest bit.
struct VorbisBits {
  Bytes bytes;
  size_t used = 0;
  void put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++used) {
      if (used % 8 == 0) bytes.push_back(0);
      bytes.back() = uint8_t(bytes.back() | ((value >> i) & 1u) << (used % 8));
    }
  }
};

// The Ogg page checksum (RFC 3533): CRC-32, polynomial 04C11DB7, no
// reflection, over the page with its checksum field zero.
inline void sealOggPage(uint8_t* page, size_t size) {
  std::memset(page + 22, 0, 4);
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= uint32_t(page[i]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
  }
  for (int i = 0; i < 4; ++i) page[22 + i] = uint8_t(crc >> (8 * i));
}

// One Ogg page holding whole packets: a packet's lacing values are 255 for
// each full segment and one below 255 to end it. At most 255 segments.
inline Bytes oggPage(uint8_t type, uint32_t sequence, const std::vector<Bytes>& packets,
                     uint64_t granule = 0) {
  Bytes page = {'O', 'g', 'g', 'S', 0, type};
  for (int i = 0; i < 8; ++i) page.push_back(uint8_t(granule >> (8 * i)));
  for (int i = 0; i < 4; ++i) page.push_back(i == 0);  // stream serial 1
  for (int i = 0; i < 4; ++i) page.push_back(uint8_t(sequence >> (8 * i)));
  page.resize(page.size() + 4, 0);  // the checksum, sealed below
  Bytes lacing;
  for (const Bytes& packet : packets) {
    lacing.insert(lacing.end(), packet.size() / 255, 255);
    lacing.push_back(uint8_t(packet.size() % 255));
  }
  page.push_back(uint8_t(lacing.size()));
  page.insert(page.end(), lacing.begin(), lacing.end());
  for (const Bytes& packet : packets) page.insert(page.end(), packet.begin(), packet.end());
  sealOggPage(page.data(), page.size());
  return page;
}

// Calls `visit(at, size)` for each page of an Ogg file, in order; false
// when the bytes are not a run of whole pages.
template <typename Visit>
bool forEachOggPage(const Bytes& file, Visit visit) {
  size_t at = 0;
  while (at + 27 <= file.size() && std::memcmp(file.data() + at, "OggS", 4) == 0) {
    const size_t segments = file[at + 26];
    if (at + 27 + segments > file.size()) return false;
    size_t size = 27 + segments;
    for (size_t i = 0; i < segments; ++i) size += file[at + 27 + i];
    if (at + size > file.size()) return false;
    visit(at, size);
    at += size;
  }
  return at == file.size();
}

inline uint64_t oggGranule(const Bytes& file, size_t page) {
  uint64_t granule = 0;
  for (int i = 0; i < 8; ++i) granule |= uint64_t(file[page + 6 + size_t(i)]) << (8 * i);
  return granule;
}

// Gives a page a new granule position and seals it again.
inline void setOggGranule(Bytes& file, size_t page, size_t size, uint64_t granule) {
  for (int i = 0; i < 8; ++i) file[page + 6 + size_t(i)] = uint8_t(granule >> (8 * i));
  sealOggPage(file.data() + page, size);
}

// Sets the granule position of an Ogg file's last page (the track length
// a decoder reads) and seals the page again. False when the bytes are not
// a run of whole pages.
inline bool setLastOggGranule(Bytes& file, uint64_t granule) {
  size_t last = SIZE_MAX, lastSize = 0;
  if (!forEachOggPage(file, [&](size_t at, size_t size) { last = at, lastSize = size; }) || last == SIZE_MAX)
    return false;
  setOggGranule(file, last, lastSize, granule);
  return true;
}

// Adds `by` to the granule position of every audio page that gives one
// (not the header pages, at 0, nor pages with none) and seals them again: a
// stream as cut from a longer one, its positions counting from a later
// sample than its first. False when the bytes are not a run of whole pages.
inline bool shiftOggGranules(Bytes& file, uint64_t by) {
  return forEachOggPage(file, [&](size_t at, size_t size) {
    const uint64_t granule = oggGranule(file, at);
    if (granule != 0 && granule != ~uint64_t(0)) setOggGranule(file, at, size, granule + by);
  });
}

// Packets the decoder skips (their first bit says they are not audio) put
// in before an Ogg file's last page, which must begin with a packet of its
// own: one of 65,000 bytes on a page of its own, and one of 6,000 bytes at
// the start of the last page. They hold, one every 283 bytes, headers of
// pages of the stream that are not pages, each claiming a minute more than
// the track and 255 segments that end inside the file, its checksum wrong,
// and each saying it begins a stream.
// The file plays exactly as before, to the same length; a search for the
// last page from 64 KiB before the end meets these and checks each over up
// to 64 KiB, and one from the end meets those on the last page first.
// False when the bytes are not a run of whole pages, or the last page
// continues a packet or has no room for the packet.
inline bool withFakePageHeaders(Bytes& file) {
  size_t last = SIZE_MAX, lastSize = 0;
  uint64_t before = 0;  // the position of the pages before the last
  if (!forEachOggPage(file,
                      [&](size_t at, size_t size) {
                        if (last != SIZE_MAX && oggGranule(file, last) != ~uint64_t(0))
                          before = oggGranule(file, last);
                        last = at, lastSize = size;
                      }) ||
      last == SIZE_MAX || (file[last + 5] & 1) != 0)
    return false;
  constexpr size_t kPagePacket = 65000, kLastPagePacket = 6000, kSpacing = 283;
  const size_t lastSegments = file[last + 26], addedSegments = kLastPagePacket / 255 + 1;
  if (lastSegments + addedSegments > 255) return false;
  const size_t pageSize = 27 + 255 + kPagePacket;
  const size_t end = file.size() + pageSize + addedSegments + kLastPagePacket;
  // A packet that is not audio, its first byte at `at` in the file.
  auto fakePacket = [&](size_t size, size_t at) {
    Bytes packet(size, 0);
    packet[0] = 1;
    for (size_t i = 16; i + kSpacing <= size; i += kSpacing) {
      uint8_t* fake = packet.data() + i;
      std::memcpy(fake, file.data() + last, 27);  // the stream's serial
      fake[5] = 2;                                // the first page of a stream, which the decoder checks most
      const uint64_t claim = oggGranule(file, last) + 44100 * 60;  // a minute more
      for (int k = 0; k < 8; ++k) fake[6 + k] = uint8_t(claim >> (8 * k));
      std::memset(fake + 22, 0xA5, 4);  // a checksum that does not hold
      fake[26] = 255;
      size_t body = std::min<size_t>(255 * 255, end - (at + i) - 27 - 255 - 1);
      for (size_t k = 0; k < 255; ++k) {
        fake[27 + k] = uint8_t(std::min<size_t>(body, 255));
        body -= fake[27 + k];
      }
    }
    return packet;
  };
  auto lacing = [](size_t size) {
    Bytes values(size / 255, 255);
    values.push_back(uint8_t(size % 255));
    return values;
  };
  // The page of its own, at the last page's place in the sequence.
  Bytes page(file.begin() + ptrdiff_t(last), file.begin() + ptrdiff_t(last) + 26);
  page[5] = 0;
  for (int i = 0; i < 8; ++i) page[6 + size_t(i)] = uint8_t(before >> (8 * i));
  const Bytes pageLacing = lacing(kPagePacket);
  page.push_back(uint8_t(pageLacing.size()));
  page.insert(page.end(), pageLacing.begin(), pageLacing.end());
  const Bytes packet = fakePacket(kPagePacket, last + page.size());
  page.insert(page.end(), packet.begin(), packet.end());
  sealOggPage(page.data(), page.size());
  // The last page, one later in the sequence, with the other packet first.
  Bytes tail(file.begin() + ptrdiff_t(last), file.begin() + ptrdiff_t(last) + 26);
  uint32_t sequence = 0;
  for (int i = 0; i < 4; ++i) sequence |= uint32_t(tail[18 + size_t(i)]) << (8 * i);
  ++sequence;
  for (int i = 0; i < 4; ++i) tail[18 + size_t(i)] = uint8_t(sequence >> (8 * i));
  tail.push_back(uint8_t(lastSegments + addedSegments));
  const Bytes added = lacing(kLastPagePacket);
  tail.insert(tail.end(), added.begin(), added.end());
  tail.insert(tail.end(), file.begin() + ptrdiff_t(last) + 27,
              file.begin() + ptrdiff_t(last) + 27 + ptrdiff_t(lastSegments));
  const Bytes first = fakePacket(kLastPagePacket, last + page.size() + tail.size());
  tail.insert(tail.end(), first.begin(), first.end());
  tail.insert(tail.end(), file.begin() + ptrdiff_t(last) + 27 + ptrdiff_t(lastSegments),
              file.begin() + ptrdiff_t(last + lastSize));
  sealOggPage(tail.data(), tail.size());
  file.resize(last);
  file.insert(file.end(), page.begin(), page.end());
  file.insert(file.end(), tail.begin(), tail.end());
  return file.size() == end;
}

// Damage to the first page of an Ogg file from byte `from` on; false when
// the bytes are not a run of whole pages or there is no such page. One
// byte of its packets changed, so that its checksum fails (the decoder
// plays through it, or its decode ends there); its packets' bytes made
// noise (the decode plays on, giving more or fewer samples there than the
// positions say, so that it runs early or late of them from there on), or
// the whole page (the decode ends there); its granule position set to that
// of the page `away` pages from it, the page sealed again.
template <typename Change>
bool changeOggPageFrom(Bytes& file, size_t from, Change change) {
  std::vector<std::pair<size_t, size_t>> pages;
  if (!forEachOggPage(file, [&](size_t at, size_t size) { pages.emplace_back(at, size); })) return false;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].first >= from) return change(pages, i);
  }
  return false;
}
inline bool flipOggPageByte(Bytes& file, size_t from) {
  return changeOggPageFrom(file, from, [&](const auto& pages, size_t i) {
    const size_t packets = pages[i].first + 27 + file[pages[i].first + 26];
    if (packets + 40 >= pages[i].first + pages[i].second) return false;
    file[packets + 40] ^= 0x10;
    return true;
  });
}
inline std::function<bool(Bytes&, size_t)> noiseOverOggPage(bool header) {
  return [header](Bytes& file, size_t from) {
    return changeOggPageFrom(file, from, [&](const auto& pages, size_t i) {
      uint32_t seed = 17;
      const size_t start = pages[i].first + (header ? 0 : 27 + file[pages[i].first + 26]);
      for (size_t at = start; at < pages[i].first + pages[i].second; ++at) {
        seed = seed * 1103515245 + 12345;
        file[at] = uint8_t(seed >> 16);
      }
      return true;
    });
  };
}
inline std::function<bool(Bytes&, size_t)> setOggGranuleOfPage(ptrdiff_t away) {
  return [away](Bytes& file, size_t from) {
    return changeOggPageFrom(file, from, [&](const auto& pages, size_t i) {
      const ptrdiff_t other = ptrdiff_t(i) + away;
      if (other < 0 || size_t(other) >= pages.size()) return false;
      setOggGranule(file, pages[i].first, pages[i].second, oggGranule(file, pages[size_t(other)].first));
      return true;
    });
  };
}

// A stereo 44,100 Hz Vorbis stream's identification header.
inline Bytes vorbisIdentification() {
  Bytes identification = {1, 'v', 'o', 'r', 'b', 'i', 's'};
  identification.resize(28, 0);                          // version 0, no bit rates
  identification[11] = 2;                                // channels
  identification[12] = 0x44, identification[13] = 0xAC;  // 44,100 Hz
  identification.push_back(0xB8);                        // block sizes 256 and 2,048
  identification.push_back(1);                           // framing
  return identification;
}

// A comment header of no vendor and no comments.
inline Bytes vorbisComment() {
  Bytes comment = {3, 'v', 'o', 'r', 'b', 'i', 's'};
  comment.insert(comment.end(), 8, 0);
  comment.push_back(1);
  return comment;
}

// A stereo 44,100 Hz Vorbis stream's three headers: the identification on
// the first page, then the comment and the given setup packet on the
// second. No audio follows.
inline Bytes vorbisTrack(const Bytes& setup) {
  Bytes track = oggPage(2, 0, {vorbisIdentification()});
  const Bytes second = oggPage(0, 1, {vorbisComment(), setup});
  track.insert(track.end(), second.begin(), second.end());
  return track;
}

// The start of a setup packet: its type and magic, then the codebook count
// less one.
inline VorbisBits setupHeader(uint32_t codebooks) {
  VorbisBits setup;
  for (uint8_t byte : Bytes{5, 'v', 'o', 'r', 'b', 'i', 's'}) setup.put(byte, 8);
  setup.put(codebooks - 1, 8);
  return setup;
}

// After the codebooks: one time-domain transform of type 0, one floor of
// type 1 with no partitions (8-bit range), then one residue of type 0 with
// one classification and codebook 0 as its classbook. For each of that
// book's entries the decoder allocates a table of its dimensions in bytes.
// Nothing follows: the stream would be refused at its mappings.
inline void putResidueOverBookZero(VorbisBits& setup) {
  setup.put(0, 6), setup.put(0, 16);
  setup.put(0, 6), setup.put(1, 16), setup.put(0, 5), setup.put(0, 2), setup.put(8, 4);
  setup.put(0, 6);                                       // residues - 1
  setup.put(0, 16);                                      // type
  setup.put(0, 24), setup.put(0, 24), setup.put(0, 24);  // begin, end, partition size - 1
  setup.put(0, 6), setup.put(0, 8);                      // classifications - 1, classbook
  setup.put(0, 3), setup.put(0, 1);                      // no cascade books
}

// A setup packet that decodes: one codebook of two one-bit codewords, the
// time-domain transform, floor and residue above, one mapping of them, and
// two modes: 0 of short blocks and 1 of long ones. `putMoreBooks` puts
// `moreBooks` codebooks after the first, which nothing uses.
inline Bytes decodableSetup(uint32_t moreBooks = 0,
                            const std::function<void(VorbisBits&)>& putMoreBooks = {}) {
  VorbisBits setup = setupHeader(1 + moreBooks);
  setup.put(0x564342, 24), setup.put(1, 16), setup.put(2, 24);
  setup.put(0, 1), setup.put(0, 1);  // neither ordered nor sparse
  setup.put(0, 5), setup.put(0, 5);  // both codewords one bit long
  setup.put(0, 4);                   // no lookup
  if (putMoreBooks) putMoreBooks(setup);
  putResidueOverBookZero(setup);
  setup.put(0, 6), setup.put(0, 16);                  // one mapping of type 0
  setup.put(0, 1), setup.put(0, 1), setup.put(0, 2);  // one submap, no coupling
  setup.put(0, 8), setup.put(0, 8), setup.put(0, 8);  // its time, floor 0, residue 0
  setup.put(1, 6);                                    // two modes
  for (uint32_t longBlocks : {0u, 1u}) {
    setup.put(longBlocks, 1), setup.put(0, 16), setup.put(0, 16), setup.put(0, 8);
  }
  setup.put(1, 1);  // framing
  return setup.bytes;
}

// After the headers (of the given setup, or decodableSetup's), `packets`
// audio packets of one byte each: audio, mode 1 (a long block), long
// windows either side, and both channels' floors unused. Each yields 1,024
// frames of silence. Only the last page gives a granule position, the
// track's length; the others say none.
inline Bytes vorbisLongBlocks(size_t packets, uint64_t lastGranule, const Bytes& setup = decodableSetup()) {
  Bytes track = vorbisTrack(setup);
  for (size_t done = 0, page = 2; done < packets; ++page) {
    const size_t count = std::min<size_t>(packets - done, 255);
    done += count;
    const bool last = done == packets;
    const Bytes bytes = oggPage(last ? 4 : 0, uint32_t(page), std::vector<Bytes>(count, Bytes{0x0E}),
                                last ? lastGranule : ~uint64_t(0));
    track.insert(track.end(), bytes.begin(), bytes.end());
  }
  return track;
}

// FLAC's checksums: CRC-8 (polynomial 07) over a frame header, CRC-16
// (polynomial 8005) over a whole frame; neither reflected, both from 0.
inline uint8_t flacCrc8(const uint8_t* p, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = uint8_t(crc & 0x80 ? crc << 1 ^ 0x07 : crc << 1);
  }
  return crc;
}
inline uint16_t flacCrc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = uint16_t(crc ^ uint16_t(p[i]) << 8);
    for (int bit = 0; bit < 8; ++bit) crc = uint16_t(crc & 0x8000 ? crc << 1 ^ 0x8005 : crc << 1);
  }
  return crc;
}

// A stereo 16-bit 44,100 Hz FLAC stream of `frames` frames, each sample
// `value`: blocks of `blockSize` frames, each channel one constant subframe,
// so that 55 minutes take some 36 KB. The stream information gives the
// total as `claimed` (the frames, when 0).
inline Bytes constantFlac(uint64_t frames, int16_t value, uint32_t blockSize = 65535, uint64_t claimed = 0) {
  const uint64_t total = claimed == 0 ? frames : claimed;
  Bytes out = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};  // the last metadata block: STREAMINFO
  const uint8_t info[18] = {
      uint8_t(blockSize >> 8),
      uint8_t(blockSize),
      uint8_t(blockSize >> 8),
      uint8_t(blockSize),
      0,
      0,
      0,
      0,
      0,
      0,  // frame sizes unknown
      uint8_t(44100 >> 12),
      uint8_t(44100 >> 4),                             // 20-bit rate,
      uint8_t((44100 & 0xF) << 4 | 1 << 1 | 0),        // 3-bit channels - 1, bits - 1 (5 bits) from here
      uint8_t((15 & 0xF) << 4 | (total >> 32 & 0xF)),  // 36-bit total
      uint8_t(total >> 24),
      uint8_t(total >> 16),
      uint8_t(total >> 8),
      uint8_t(total)};
  out.insert(out.end(), info, info + 18);
  out.insert(out.end(), 16, 0);  // no MD5 signature
  for (uint64_t done = 0, number = 0; done < frames; ++number) {
    const uint32_t block = uint32_t(std::min<uint64_t>(blockSize, frames - done));
    done += block;
    // Fixed block size; size from the 16 bits at the header's end; 44.1 kHz;
    // left and right; 16 bits.
    Bytes frame = {0xFF, 0xF8, 0x79, 0x18};
    // The frame number, UTF-8 coded.
    if (number < 0x80) {
      frame.push_back(uint8_t(number));
    } else if (number < 0x800) {
      frame.push_back(uint8_t(0xC0 | number >> 6)), frame.push_back(uint8_t(0x80 | (number & 0x3F)));
    } else {
      frame.push_back(uint8_t(0xE0 | number >> 12)), frame.push_back(uint8_t(0x80 | (number >> 6 & 0x3F)));
      frame.push_back(uint8_t(0x80 | (number & 0x3F)));
    }
    frame.push_back(uint8_t((block - 1) >> 8)), frame.push_back(uint8_t(block - 1));
    frame.push_back(flacCrc8(frame.data(), frame.size()));
    // A constant subframe: its type, then the value big-endian.
    for (int channel = 0; channel < 2; ++channel)
      frame.insert(frame.end(), {0x00, uint8_t(uint16_t(value) >> 8), uint8_t(value)});
    const uint16_t crc = flacCrc16(frame.data(), frame.size());
    frame.push_back(uint8_t(crc >> 8)), frame.push_back(uint8_t(crc));
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

// A FLAC stream whose frames all say they are the first: each header's
// frame number made 0 and both checksums made again. The decode from the
// start plays its frames in order as before, and no seek finds a sample
// in them. `frames` are where the frames begin, in order (as `flac -a`
// gives them), in a stream of fixed block sizes. Empty where a frame's
// header or checksums do not hold.
inline Bytes flacFramesNumberedZero(const Bytes& file, const std::vector<size_t>& frames) {
  if (frames.empty() || frames.front() > file.size()) return {};
  Bytes out(file.begin(), file.begin() + ptrdiff_t(frames.front()));
  for (size_t i = 0; i < frames.size(); ++i) {
    const size_t at = frames[i], end = i + 1 < frames.size() ? frames[i + 1] : file.size();
    if (end > file.size() || end < at + 8) return {};
    const uint8_t* p = file.data() + at;
    // The number is coded as UTF-8 codes a character: as many leading ones
    // in its first byte as bytes in all.
    size_t ones = 0;
    while (ones < 8 && (p[4] << ones & 0x80) != 0) ++ones;
    const size_t sizeCode = p[2] >> 4, rateCode = p[2] & 0xF;
    const size_t rest = (sizeCode == 6   ? 1
                         : sizeCode == 7 ? 2
                                         : 0) +
                        (rateCode == 12   ? 1
                         : rateCode >= 13 ? 2
                                          : 0);
    const size_t header = 4 + (ones == 0 ? 1 : ones) + rest;
    if (flacCrc8(p, header) != p[header] ||
        flacCrc16(p, end - at - 2) != uint16_t(p[end - at - 2] << 8 | p[end - at - 1]))
      return {};
    Bytes frame(p, p + 4);
    frame.push_back(0);
    frame.insert(frame.end(), p + header - rest, p + header);
    frame.push_back(flacCrc8(frame.data(), frame.size()));
    frame.insert(frame.end(), p + header + 1, p + (end - at) - 2);
    const uint16_t crc = flacCrc16(frame.data(), frame.size());
    frame.push_back(uint8_t(crc >> 8)), frame.push_back(uint8_t(crc));
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

inline Bytes silentFlac(uint64_t frames, uint32_t blockSize = 65535) {
  return constantFlac(frames, 0, blockSize);
}

// A field of /proc/self/status, in bytes.
inline size_t statusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return size_t(std::stoull(line.substr(std::strlen(field)))) * 1024;
  }
  return 0;
}

// How far the memory the process holds rose above what it held before
// while `work` ran; none where the kernel keeps its peak.
inline std::optional<size_t> peakGrowth(const std::function<void()>& work) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    if (!(reset << "5" << std::flush)) return std::nullopt;
  }
  const size_t before = statusBytes("VmRSS:");
  work();
  const size_t peak = statusBytes("VmHWM:");
  return peak > before ? peak - before : 0;
}

}  // namespace audio_fixture
