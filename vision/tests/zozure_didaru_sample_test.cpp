// The problem-sample package: validation, folder names, every file's layout
// and the byte-exact sample.json.
#include "vision/zozure_didaru_sample.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;
namespace S = ZozureDidaruSample;

namespace {

// Reading in binary mode keeps the bytes exact for the comparisons below. A file that cannot be
// opened gives an empty string instead of an error, so a caller that compares two files has to
// rule out empty first.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// 2026-03-04 05:06:07.089 local time.
std::chrono::system_clock::time_point fixedTime() {
  std::tm t{};
  // tm counts years from 1900 and months from 0, so 126 and 2 are March 2026.
  t.tm_year = 126;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 5;
  t.tm_min = 6;
  t.tm_sec = 7;
  // With -1, mktime works out for itself whether daylight saving applies; a fixed 0 or 1 could
  // shift the hour in some time zones.
  t.tm_isdst = -1;
  // tm goes no finer than seconds, so the milliseconds are added afterwards; they become the 089
  // in the expected folder names.
  return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(89);
}

// A 4 x 3 frame with a plane of every kind, two snapshots and keys naming
// them, and a region of 2 x 2 at (1, 1).
struct Fixture {
  // Pass a fixture by reference. A copy's request would still point into the first one's vectors,
  // and destroying the copy would delete the shared folder.
  fs::path root;
  // These vectors own the pixels that r points to, so they must not be resized once r is filled.
  // The validation cases change single keys and snapshots afterwards and count on r showing the
  // change.
  std::vector<uint32_t> colour, rich, underlayRich, underlay, exact, keys;
  std::vector<uint8_t> brightness, mask, state;
  std::vector<VDPPatternSnapshot> snapshots;
  ZozureDidaruSampleRequest r;

  Fixture() {
    // The process id keeps parallel runs apart and the test name keeps tests apart.
    // current_test_info() is null outside a running test, so a fixture can be built only inside a
    // test body.
    root = fs::temp_directory_path() / ("zd_sample_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an aborted run would change the counter suffix and break the checks that
    // nothing was written.
    fs::remove_all(root);
    S::clockForTesting = fixedTime;
    S::fileRouteForTesting = nullptr;
    const int n = 12;
    for (int i = 0; i < n; ++i) {
      // The three colour bytes of pixel i are i, 2i and 3i. With i at most 11 the largest is 33,
      // so nothing carries into the next byte and a colour read back tells which pixel it came
      // from.
      colour.push_back(0xFF000000u | uint32_t(i * 0x10203));
      underlay.push_back(0xFF000000u | uint32_t(i));
      underlayRich.push_back(uint32_t(i));
      exact.push_back(uint32_t(0x1000 + i));
      // The keys cycle through zero, 1 and a word with both 16-bit halves set. No half exceeds 2,
      // the number of snapshots, so the unspoiled request passes validation.
      keys.push_back(i % 3 == 0 ? 0u : (i % 3 == 1 ? 1u : 0x00010002u));
      brightness.push_back(uint8_t(i % 3));
      mask.push_back(uint8_t(i * 7));
    }
    // Sources along the region: backdrop-with-colour, plane B, plane A, a
    // 32X pixel; a zero word elsewhere.
    rich.assign(n, 0u);
    rich[5] = 0x0104u;   // backdrop, priority
    rich[6] = 0x2001u;   // plane B
    rich[9] = 0x0002u;   // plane A
    rich[10] = 0x0403u;  // 32X (bit 10) over a sprite's source bits
    snapshots.resize(2);
    snapshots[0].identity = 1;
    snapshots[0].height = 8;
    // Height 8 fills 32 of the 64 bytes. The rest must stay zero, because validation refuses an
    // 8-row snapshot with anything in its padding.
    for (int b = 0; b < 32; ++b) snapshots[0].data[b] = uint8_t(b + 1);
    snapshots[1].identity = 2;
    snapshots[1].height = 16;
    // Counts down from 0xF0 to 0xB1, so no byte is zero and the data cannot be taken for padding
    // or for record 1.
    for (int b = 0; b < 64; ++b) snapshots[1].data[b] = uint8_t(0xF0 - b);
    state = {'S', 'T', 'A', 'T', 'E'};
    r.outputRoot = root.string();
    // The quotes here, and the line break, quotes and control byte in the notes, take the escaping
    // through the golden JSON too.
    r.gameLabel = "Test \"Game\"";
    r.romId = "My Game & Co [v1].bin";
    r.notes = "line one\nline \"two\"\x01";
    // This value gives the broad_color_bands ending of the expected folder names.
    r.problemType = 4;
    r.role = 1;
    r.scope = 2;
    r.framebuffer = colour.data();
    r.richMetadata = rich.data();
    r.underlayMetadata = underlayRich.data();
    r.underlay = underlay.data();
    r.exactProvenance = exact.data();
    r.pixelBrightness = brightness.data();
    r.patternKeys = keys.data();
    r.patternSnapshots = snapshots;
    // A non-zero overflow, or a capture not marked complete while snapshots are present, is
    // refused as partial, so these two lines belong together.
    r.snapshotOverflow = 0;
    r.snapshotCaptureComplete = true;
    r.cramCyclingPresent = true;
    r.cramCycling = {1, 2, 3, 4, 5, 6, 7, 8};
    r.cyclingBandCarryPresent = true;
    r.cyclingBandCarry = {9, 9, 9, 9, 0, 0, 0, 1};
    r.compositeMask = mask;
    r.width = 4;
    r.height = 3;
    r.frameCount = 300;
    r.x = 1;
    r.y = 1;
    r.w = 2;
    r.h = 2;
    r.saveState = state;
  }
  ~Fixture() {
    // The hooks are global and outlive the fixture. The full-device test installs a route that
    // captures its fixture by reference, so it must be gone before the fixture is.
    S::clockForTesting = nullptr;
    S::fileRouteForTesting = nullptr;
    fs::remove_all(root);
  }
  // The request without keys, snapshots or optional planes.
  void plain() {
    // Framebuffer, rich metadata, size and region stay set, as a request without them is refused.
    r.underlayMetadata = r.underlay = r.exactProvenance = nullptr;
    r.pixelBrightness = nullptr;
    r.patternKeys = nullptr;
    r.patternSnapshots = {};
    // Has to be cleared along with the keys: a capture marked complete without keys is refused.
    r.snapshotCaptureComplete = false;
    r.cramCyclingPresent = r.cyclingBandCarryPresent = false;
    r.compositeMask = {};
    r.saveState = {};
  }
};

TEST(SamplePackage, FullRequestWritesEveryFileAndTheGoldenJson) {
  Fixture f;
  const ZozureDidaruSamplePaths paths = zozureDidaruWriteSamplePackage(f.r);
  // The ROM id names the game folder although a label is set too. It is lowercased, " & " shrinks
  // to one underscore, and the "]" before ".bin" leaves one as well.
  const fs::path folder = f.root / "my_game_co_v1_.bin" / "20260304-050607-089_broad_color_bands";
  EXPECT_EQ(fs::path(paths.folder), folder);
  EXPECT_EQ(fs::path(paths.sampleJson), folder / "sample.json");
  EXPECT_EQ(fs::path(paths.preview), folder / "preview.ppm");

  const std::string golden = readFile(fs::path(ZUDARODI_VISION_TEST_DATA) / "sample" / "sample.json");
  // readFile gives an empty string for a missing file, so without this stop a missing golden file
  // and a missing sample.json would compare equal.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(readFile(folder / "sample.json"), golden);

  // Sizes the layouts imply for 4 x 3 pixels, a 2 x 2 region, 2 snapshots.
  const struct {
    const char* name;
    // Twelve pixels of 4 bytes make 48. The snapshot file has a 12-byte header and 68 bytes per
    // record, 4 of fields and 64 of data. A PPM header such as "P6\n4 3\n255\n" is 11 bytes,
    // followed by 3 bytes per pixel: 36 for the frame, 12 for the region.
    size_t size;
  } sizes[] = {{"pattern_keys.u32", 48},      {"pattern_snapshots.bin", 12 + 2 * 68},
               {"framebuffer.argb", 48},      {"metadata.u32", 48},
               {"underlay_metadata.u32", 48}, {"underlay.argb", 48},
               {"exact_provenance.u32", 48},  {"pixel_brightness.u8", 12},
               {"cram_cycling.u8", 8},        {"cyc_band_carry.u8", 8},
               {"composite_mask.u8", 12},     {"preview.ppm", 11 + 12},
               {"full_preview.ppm", 11 + 36}, {"region_overlay.ppm", 11 + 36},
               {"mask.ppm", 11 + 12},         {"state.ss", 5}};
  for (const auto& s : sizes) {
    EXPECT_EQ(fs::file_size(folder / s.name), s.size) << s.name;
  }
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
  // The one extra entry is sample.json, which the table leaves out. A stray file fails here even
  // when the listed ones are right.
  EXPECT_EQ(entries, std::size(sizes) + 1);

  // Little-endian words: pixel 1 is 0xFF010203 -> 03 02 01 FF.
  const std::string fb = readFile(folder / "framebuffer.argb");
  EXPECT_EQ(fb.substr(4, 4), std::string("\x03\x02\x01\xFF", 4));
  const std::string bin = readFile(folder / "pattern_snapshots.bin");
  // The explicit length is needed because the literal contains zero bytes, which would otherwise
  // end the string early. 0x44 is 68, the record size used above, and the last word is the count
  // of 2 snapshots.
  EXPECT_EQ(bin.substr(0, 12), std::string("TVPS\x01\x00\x44\x00\x02\x00\x00\x00", 12));
  // Record 2: id 2, height 16, reserved 0, then the data.
  EXPECT_EQ(bin.substr(12 + 68, 5), std::string("\x02\x00\x10\x00\xF0", 5));
  // Record 1's unused half stays zero.
  EXPECT_EQ(bin.substr(12 + 4 + 32, 32), std::string(32, '\0'));

  // preview.ppm: pixels (1,1), (2,1), (1,2), (2,2) = indices 5, 6, 9, 10.
  const std::string preview = readFile(folder / "preview.ppm");
  EXPECT_EQ(preview.substr(0, 11), "P6\n2 2\n255\n");
  EXPECT_EQ(preview.substr(11, 3), std::string("\x05\x0A\x0F", 3));  // 5 x 0x010203
  // The overlay's outline covers the whole 2 x 2 region; (0,0) keeps its colour.
  const std::string overlay = readFile(folder / "region_overlay.ppm");
  EXPECT_EQ(overlay.substr(11, 3), std::string("\x00\x00\x00", 3));
  // The overlay shows the whole frame, so (1,1) is pixel 5 here, while in preview.ppm it is the
  // first pixel.
  EXPECT_EQ(overlay.substr(11 + 5 * 3, 3), "\xFF\xC6\x3C");
  // Pixel 4 is (0,1), directly left of the region: the outline must not spill outside.
  EXPECT_EQ(overlay.substr(11 + 4 * 3, 3), std::string("\x04\x08\x0C", 3));
  // mask.ppm: backdrop, plane B, plane A, 32X.
  const std::string mask = readFile(folder / "mask.ppm");
  // Pixel 10 has a sprite's source bits as well as bit 10, and its colour, D2 50 FF, shows that
  // bit 10 decides.
  EXPECT_EQ(mask.substr(11), std::string("\x00\x00\x00\x1E\xDC\x50\x3C\x78\xFF\xD2\x50\xFF", 12));
}

TEST(SamplePackage, PlainRequestHasNoPatternFilesAndAnIncompleteCapture) {
  Fixture f;
  f.plain();
  const ZozureDidaruSamplePaths paths = zozureDidaruWriteSamplePackage(f.r);
  const fs::path folder(paths.folder);
  EXPECT_FALSE(fs::exists(folder / "pattern_keys.u32"));
  EXPECT_FALSE(fs::exists(folder / "pattern_snapshots.bin"));
  EXPECT_FALSE(fs::exists(folder / "state.ss"));
  const std::string json = readFile(folder / "sample.json");
  // The capture entry is written even when there are no pattern files.
  EXPECT_NE(json.find("  \"snapshotCapture\":{\"complete\":false,\"overflowCount\":0},\n"), std::string::npos)
      << json;
  // Matching through the closing brace proves that no optional file is listed.
  EXPECT_NE(json.find("  \"files\": {\"framebuffer\": \"framebuffer.argb\", \"metadata\": \"metadata.u32\", "
                      "\"preview\": \"preview.ppm\", \"fullPreview\": \"full_preview.ppm\", "
                      "\"regionOverlay\": \"region_overlay.ppm\", \"mask\": \"mask.ppm\"},\n"),
            std::string::npos)
      << json;
}

TEST(SamplePackage, ValidationRefusesInOrderAndWritesNothing) {
  struct Case {
    const char* what;
    // Breaks one thing in an otherwise valid request, so the message can be traced to that one
    // condition.
    std::function<void(Fixture&)> spoil;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no colour", [](Fixture& f) { f.r.framebuffer = nullptr; },
       "ZozureDidaru sample request requires a framebuffer"},
      {"no metadata", [](Fixture& f) { f.r.richMetadata = nullptr; },
       "ZozureDidaru sample request requires rich metadata"},
      {"zero height", [](Fixture& f) { f.r.height = 0; },
       "ZozureDidaru sample request requires positive framebuffer dimensions"},
      {"negative x", [](Fixture& f) { f.r.x = -1; },
       "ZozureDidaru sample request requires a positive selected region"},
      {"one pixel past the right", [](Fixture& f) { f.r.x = 0, f.r.w = 5; },
       "ZozureDidaru sample selected region is outside the framebuffer"},
      {"partial capture", [](Fixture& f) { f.r.snapshotCaptureComplete = false; },
       "ZozureDidaru sample snapshot capture is partial"},
      {"snapshots without keys", [](Fixture& f) { f.r.patternKeys = nullptr; },
       "ZozureDidaru sample snapshot capture requires frame keys"},
      {"id gap", [](Fixture& f) { f.snapshots[1].identity = 3; },
       "ZozureDidaru sample snapshot IDs must be contiguous from one"},
      {"height 12", [](Fixture& f) { f.snapshots[1].height = 12; },
       "ZozureDidaru sample snapshot height must be 8 or 16"},
      {"33rd byte of an 8-row pattern", [](Fixture& f) { f.snapshots[0].data[32] = 1; },
       "ZozureDidaru sample 8x8 snapshot padding must be zero"},
      {"key naming snapshot 3 of 2", [](Fixture& f) { f.keys[7] = 0x00030000u; },
       "ZozureDidaru sample pattern key has no snapshot record"},
      {"armed without keys or snapshots",
       [](Fixture& f) {
         f.plain();
         // plain() has just cleared this flag. Set again without keys, it moves the request from
         // accepted to refused.
         f.r.snapshotCaptureComplete = true;
       },
       "ZozureDidaru sample snapshot capture requires frame keys"},
      {"overflow without keys or snapshots",
       [](Fixture& f) {
         f.plain();
         // The same plain request with overflow 0 is accepted, so the count alone causes the
         // refusal.
         f.r.snapshotOverflow = 1;
       },
       "ZozureDidaru sample snapshot capture is partial"},
  };
  for (const Case& c : cases) {
    // A fresh fixture per case keeps one case's damage out of the next.
    Fixture f;
    c.spoil(f);
    try {
      zozureDidaruWriteSamplePackage(f.r);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
    // The fixture removed the root at its start, so if it exists now, something was created before
    // the request was refused.
    EXPECT_FALSE(fs::exists(f.root)) << c.what;
  }
}

TEST(SamplePackage, RegionEqualToTheFrameIsAccepted) {
  Fixture f;
  // The inclusive limit: 0 + 4 equals the width and 0 + 3 the height. One more column is refused
  // in the test above.
  f.r.x = f.r.y = 0;
  f.r.w = 4;
  f.r.h = 3;
  EXPECT_NO_THROW(zozureDidaruWriteSamplePackage(f.r));
}

TEST(SamplePackage, GameFolderSlugs) {
  const struct {
    const char* romId;
    const char* label;
    // Letters are lowercased, dashes and dots stay, and a run of other bytes becomes one
    // underscore: the three high bytes and the space before "x" give "_x". A trailing underscore
    // is dropped, so "&&" ends up empty and becomes unknown_game. The label stands in only for an
    // empty id; ".." ignores it, since as a folder name it would mean the parent directory.
    const char* slug;
  } cases[] = {{"My Game & Co [v1]", "", "my_game_co_v1"},
               {"", "", "unknown_game"},
               {"..", "Label", "unknown_game"},
               {".", "", "unknown_game"},
               {"", "Sonic_Test", "sonic_test"},
               {"Ab--c.d", "", "ab--c.d"},
               {"\xE3\x83\x86 x", "", "_x"},
               {"&&", "", "unknown_game"}};
  for (const auto& c : cases) EXPECT_EQ(S::gameFolderName(c.romId, c.label), c.slug) << c.romId;
}

TEST(SamplePackage, SameMillisecondGetsACounter) {
  Fixture f;
  // The clock is frozen, so the three calls want the same name. The first gets it bare and the
  // counter starts at 1 with the second.
  const std::string first = zozureDidaruWriteSamplePackage(f.r).folder;
  const std::string second = zozureDidaruWriteSamplePackage(f.r).folder;
  const std::string third = zozureDidaruWriteSamplePackage(f.r).folder;
  EXPECT_EQ(fs::path(first).filename(), "20260304-050607-089_broad_color_bands");
  EXPECT_EQ(fs::path(second).filename(), "20260304-050607-089_broad_color_bands_1");
  EXPECT_EQ(fs::path(third).filename(), "20260304-050607-089_broad_color_bands_2");
}

TEST(SamplePackage, EscapesControlBytesAndKeepsHighBytes) {
  // JSON requires escapes only for quotes, backslashes and bytes below 0x20, so 0x7f and the two
  // UTF-8 bytes pass through unchanged.
  EXPECT_EQ(S::jsonEscape(std::string("a\nb\"c\\d\x01\t\b\f\r\x1f\x7f\xC3\xA9")),
            std::string("a\\nb\\\"c\\\\d\\u0001\\t\\b\\f\\r\\u001f\x7f\xC3\xA9"));
}

TEST(SamplePackage, FolderThatCannotBeMadeThrowsTheFilesystemError) {
  Fixture f;
  // The fixture starts without its root, which must exist before the plain file can be put in it.
  fs::create_directories(f.root);
  { std::ofstream(f.root / "file") << "x"; }
  // The output root is now a regular file, and no directory can be made beneath one.
  f.r.outputRoot = (f.root / "file").string();
  EXPECT_THROW(zozureDidaruWriteSamplePackage(f.r), fs::filesystem_error);
}

TEST(SamplePackage, FullDeviceFailsWithCouldNotWrite) {
  // On Linux this device opens normally and fails on writing with "no space left", so it reaches
  // the write error and not the open error.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Fixture f;
  // Diverts a single file and leaves the others in the sample folder. The expected message names
  // the diverted path, not the one in the package.
  S::fileRouteForTesting = [](const fs::path& p) {
    return p.filename() == "metadata.u32" ? fs::path("/dev/full") : p;
  };
  try {
    zozureDidaruWriteSamplePackage(f.r);
    ADD_FAILURE() << "a full device passed for written";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Could not write /dev/full");
  }
  // Opening a file for writing does not create its parent directory, so the absent "missing"
  // folder makes the open itself fail.
  S::fileRouteForTesting = [&](const fs::path& p) {
    return p.filename() == "mask.ppm" ? f.root / "missing" / "mask.ppm" : p;
  };
  try {
    zozureDidaruWriteSamplePackage(f.r);
    ADD_FAILURE() << "an unopenable file passed for written";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Could not open " + (f.root / "missing" / "mask.ppm").string() + " for writing");
  }
}

}  // namespace
