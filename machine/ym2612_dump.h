// Developer dump of the YM2612's per-channel output (GENESIS_DUMP_YM_CHANNELS
// names the folder that receives the files).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace ym2612 {

class ChannelDump {
 public:
  // The most samples a dump writes to each file: about five minutes at the
  // chip's 53,267 samples a second, 32 MB a file and 192 MB for the six. A
  // whole piece of music with its loop fits; a variable left set in a shell
  // profile cannot fill a disk at 38 MB a minute.
  static constexpr uint64_t kMaxSamples = 16'000'000;

  explicit ChannelDump(uint64_t maxSamples = kMaxSamples) : maxSamples_(maxSamples) {}
  ChannelDump(const ChannelDump&) = delete;
  ChannelDump& operator=(const ChannelDump&) = delete;
  ~ChannelDump() { close(); }

  // Creates six new files "ym_ch<N>.raw" in `folder` (or "ym_ch<N>-<k>.raw"
  // when those names are taken). Files are only ever created, never reopened,
  // and neither an existing file nor a link is followed, so nothing already in
  // the folder can be overwritten or redirected.
  bool open(const std::string& folder, std::string& error);
  // One sample: each channel's sum clipped to 16 bits, native byte order.
  // Past the cap the files are closed, with one line on stderr naming them.
  void append(const std::array<int, 6>& sums);
  void close();
  bool isOpen() const { return files_[0] != nullptr; }
  const std::string& path(int channel) const { return paths_[channel]; }

 private:
  std::array<std::FILE*, 6> files_{};
  std::array<std::string, 6> paths_{};
  uint64_t maxSamples_;
  uint64_t samples_ = 0;
};

// The switch: set and not starting with "0".
bool channelDumpRequested();
// The process-wide dump, opened at the first call; nullptr when the switch is
// off or the files could not be created (the reason is printed once).
ChannelDump* processChannelDump();

}  // namespace ym2612
