#pragma once
// What the refusal of an Ogg file as not CD audio may cost, for the tests
// of crafted headers: its own header, as the fixtures header is shared
// with benches that have no test framework.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>

#include "addons/mcd/mcd_audio_file.h"
#include "addons/mcd/tests/audio_track_fixtures.h"
#include "tests/support/hostile_inputs.h"

namespace audio_fixture {

// Refused at once, as not CD audio, by the probe and by the whole decode,
// without the memory the setup asks for.
inline void expectOggRefusedWithin16MiB(const std::filesystem::path& path) {
  using zudarodi::test::expectQuick;
  const std::optional<size_t> grown = peakGrowth([&] {
    expectQuick("probe", [&] { EXPECT_FALSE(mcdProbeAudioFile(path.string()).ok); });
    Bytes out;
    expectQuick("decode", [&] {
      EXPECT_EQ(mcdDecodeAudioFileFor(path.string(), McdAudioCodec::OggVorbis, out),
                McdAudioDecodeResult::Undecodable);
    });
  });
  if (grown) {
    EXPECT_LT(*grown, size_t(16) << 20);
  }
}

}  // namespace audio_fixture
