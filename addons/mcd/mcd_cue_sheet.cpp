// Cue sheets: FILE and TRACK lines with their index points and gaps.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "addons/mcd/mcd_disc.h"
#include "config/user_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSpace = " \t\n\v\f\r";

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 text pass through intact.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return text;
}

// What the sheet says about one FILE. sectorSize comes from its TRACK lines, and the gaps are
// filled in after the whole sheet has been read.
struct CueFile {
  std::string name;
  std::string type;
  uint32_t sectorSize = kMcdRawSectorBytes;
  uint32_t leadingGap = 0;
  uint32_t trailingGap = 0;
};

// One TRACK as written: offsets count sectors from the start of its file, not of the disc, and
// file is a position in the list of FILE lines. indexes holds index 02 and up; 00 and 01 have
// their own fields.
struct CueTrack {
  uint8_t controlFlags = 0;
  uint32_t number = 0;
  McdTrackType type = McdTrackType::Audio;
  size_t file = 0;
  bool index0 = false;
  uint32_t index0Offset = 0;
  bool index1 = false;
  uint32_t index1Offset = 0;
  std::vector<std::pair<uint8_t, uint32_t>> indexes;
  uint32_t pregap = 0;
  uint32_t postgap = 0;
};

bool msfSectors(const std::string& text, uint32_t& sectors) {
  uint32_t minutes = 0;
  uint32_t seconds = 0;
  uint32_t frames = 0;
  if (!parseMsf(text, minutes, seconds, frames)) return false;
  // parseMsf has already refused totals of 2^32 or more, so the cast loses nothing. 01:02:03 gives
  // 4500 + 150 + 3 = 4653.
  sectors = uint32_t(uint64_t(minutes) * 4500 + uint64_t(seconds) * 75 + frames);
  return true;
}

// A decimal number that may not grow past 2^32 (anything larger cannot make
// a time below 2^32 sectors).
bool readNumber(const std::string& text, size_t& at, uint64_t& value) {
  const size_t first = at;
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    // Holding the value at 2^33 keeps a long run of digits from wrapping round to a small number,
    // and leaves room for parseMsf's 64-bit sum.
    value = std::min<uint64_t>(value * 10 + uint64_t(text[at] - '0'), uint64_t(1) << 33);
    ++at;
  }
  // False when there was no digit; at is left on the first character that is not one.
  return at > first;
}

// With confine, the file must stay inside the sheet's folder, also through
// ".." elements and symbolic links.
bool confined(const fs::path& base, const fs::path& name, const fs::path& resolved) {
  if (name.has_root_directory()) return false;
  const fs::path normal = name.lexically_normal();
  // Normalising the name first lets "a/../b.bin" pass as "b.bin", while "../b.bin" still begins
  // with ".." and is refused.
  if (normal.empty() || normal.has_root_directory() || *normal.begin() == "..") return false;
  std::error_code ec;
  // A sheet given without a folder has an empty base, which here means the current folder.
  const fs::path canonicalBase = fs::weakly_canonical(base.empty() ? fs::path(".") : base, ec);
  if (ec) return false;
  const fs::path canonicalFile = fs::weakly_canonical(resolved, ec);
  if (ec) return false;
  auto file = canonicalFile.begin();
  // Comparing whole path elements, not text, keeps a folder "ab" from passing as being inside a
  // folder "a".
  for (const fs::path& element : canonicalBase) {
    // A trailing empty element of a folder path names the folder itself.
    if (element.empty()) continue;
    if (file == canonicalFile.end() || *file != element) return false;
    ++file;
  }
  return true;
}

}  // namespace

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// A quoted name may contain spaces, and the type is the first word after the closing quote.
// Without a pair of quotes the first two words are taken, so the name ends at its first space. A
// missing type stays empty, which loadCue treats as BINARY.
void parseFileLine(const std::string& rest, std::string& name, std::string& type) {
  name.clear();
  type.clear();
  const size_t open = rest.find('"');
  const size_t close = open == std::string::npos ? std::string::npos : rest.find('"', open + 1);
  if (close != std::string::npos) {
    name = rest.substr(open + 1, close - open - 1);
    std::istringstream after(rest.substr(close + 1));
    after >> type;
    return;
  }
  std::istringstream words(rest);
  words >> name >> type;
}

// Accepts exactly three numbers parted by colons. Seconds and frames may exceed 59 and 74:
// 00:75:00 is simply 75 seconds. The outputs are written only on success.
bool parseMsf(const std::string& text, uint32_t& minutes, uint32_t& seconds, uint32_t& frames) {
  if (text.find('-') != std::string::npos) return false;
  size_t at = 0;
  uint64_t m = 0;
  uint64_t s = 0;
  uint64_t f = 0;
  if (!readNumber(text, at, m) || at >= text.size() || text[at++] != ':') return false;
  if (!readNumber(text, at, s) || at >= text.size() || text[at++] != ':') return false;
  if (!readNumber(text, at, f) || at != text.size()) return false;
  // The sum fits in 64 bits because readNumber limits each part, and a total below 2^32 means each
  // part fits its 32-bit output.
  if (m * 4500 + s * 75 + f >= (uint64_t(1) << 32)) return false;
  minutes = uint32_t(m);
  seconds = uint32_t(s);
  frames = uint32_t(f);
  return true;
}

// Works in passes: the sheet is read into local lists, gaps go to their files, each file is opened
// and measured, the files are laid end to end, and the tracks are then placed on the disc. Each
// pass relies on the checks before it, and loaded becomes true only after the last refusal is
// behind.
bool McdDisc::loadCue(const std::string& path, bool confine) {
  clear();
  // A file the sheet names twice is probed once.
  const McdAudioProbeScope probeOnce;
  std::string text;
  const UserFile::ReadStatus read = UserFile::readRegularFile(path, kMcdMaxCueSheetBytes, text);
  if (read != UserFile::ReadStatus::Ok)
    return refuse("cue sheet is " + UserFile::readFailureReason(path, read, kMcdMaxCueSheetBytes));
  // Editors on some systems begin a UTF-8 text with a byte-order mark.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  const fs::path base = fs::path(path).parent_path();

  std::vector<CueFile> cueFiles;
  std::vector<CueTrack> cueTracks;
  std::istringstream sheet(std::move(text));
  std::string line;
  size_t lineNumber = 0;
  const auto bad = [&](const std::string& why) {
    return refuse("line " + std::to_string(lineNumber) + ": " + why);
  };
  while (std::getline(sheet, line)) {
    // Blank lines count too, so an error names the line an editor shows.
    ++lineNumber;
    // Trimming also removes the carriage return left by files with CRLF line ends.
    line = trim(line);
    if (line.empty()) continue;
    const size_t wordEnd = line.find_first_of(kSpace);
    const std::string keyword = upper(line.substr(0, wordEnd));
    const std::string rest = wordEnd == std::string::npos ? std::string() : trim(line.substr(wordEnd));
    std::istringstream words(rest);
    // Keywords without a branch below are skipped with their line, so titles and remarks do no
    // harm.
    if (keyword == "FILE") {
      CueFile file;
      parseFileLine(rest, file.name, file.type);
      file.type = upper(file.type);
      cueFiles.push_back(file);
    } else if (keyword == "TRACK") {
      if (cueFiles.empty()) return bad("TRACK before any FILE");
      if (cueTracks.size() == kMcdMaxTracks) return bad("more than 99 tracks");
      CueTrack track;
      long long number = 0;
      std::string mode;
      // A number that cannot be read leaves 0, and one too large the type's limit, so the range
      // check below refuses both.
      if (words >> number) words >> mode;
      if (number < 1 || number > kMcdMaxTracks) return bad("track number outside 1 to 99");
      track.number = uint32_t(number);
      mode = upper(mode);
      // AUDIO matches no mode below and keeps the defaults: an audio track with 2352-byte sectors.
      uint32_t size = kMcdRawSectorBytes;
      if (mode == "MODE1/2352") {
        track.type = McdTrackType::Mode1Raw;
      } else if (mode == "MODE1/2048") {
        track.type = McdTrackType::Mode1;
        size = kMcdUserSectorBytes;
      } else if (mode == "MODE2/2352") {
        track.type = McdTrackType::Mode2Raw;
      } else if (mode == "MODE2/2048") {
        track.type = McdTrackType::Mode2Form1;
        size = kMcdUserSectorBytes;
      }
      // A file has a single sector size, set again by each of its TRACK lines, so the last one
      // decides.
      cueFiles.back().sectorSize = size;
      track.file = cueFiles.size() - 1;
      cueTracks.push_back(track);
    } else if (keyword == "FLAGS") {
      // Flags before any track are ignored, whereas a misplaced INDEX or gap refuses the sheet.
      if (cueTracks.empty()) continue;
      std::string word;
      while (words >> word) {
        word = upper(word);
        if (word == "PRE") cueTracks.back().controlFlags |= 0x01;
        if (word == "DCP") cueTracks.back().controlFlags |= 0x02;
        if (word == "4CH") cueTracks.back().controlFlags |= 0x08;
      }
    } else if (keyword == "INDEX") {
      if (cueTracks.empty()) return bad("INDEX before any TRACK");
      CueTrack& track = cueTracks.back();
      int number = -1;
      std::string time;
      // The unsigned cast makes a negative number huge, so one comparison covers both ends of the
      // range.
      if (!(words >> number) || !(words >> time) || unsigned(number) > 99) return bad("unreadable INDEX");
      uint32_t offset = 0;
      if (!msfSectors(time, offset)) return bad("unreadable INDEX time");
      if (number <= 1 && !track.indexes.empty()) return bad("INDEX 00 or 01 after a later index");
      if (number == 1) {
        // Equal offsets are allowed and give a pre-gap of no length.
        if (track.index0 && offset < track.index0Offset) return bad("INDEX 01 before INDEX 00");
        track.index1 = true;
        track.index1Offset = offset;
      } else if (number == 0) {
        if (track.index1) return bad("INDEX 00 after INDEX 01");
        track.index0 = true;
        track.index0Offset = offset;
      } else {
        // Later indexes must run 02, 03 and so on without a hole, each strictly after the one
        // before; index 02 is measured against INDEX 01.
        const int expected = track.indexes.empty() ? 2 : track.indexes.back().first + 1;
        const uint32_t previous = track.indexes.empty() ? track.index1Offset : track.indexes.back().second;
        if (!track.index1 || number != expected || offset <= previous) return bad("index out of order");
        track.indexes.emplace_back(uint8_t(number), offset);
      }
    } else if (keyword == "PREGAP" || keyword == "POSTGAP") {
      if (cueTracks.empty()) return bad(keyword + " before any TRACK");
      std::string time;
      uint32_t length = 0;
      if (!(words >> time) || !msfSectors(time, length)) return bad("unreadable " + keyword + " time");
      (keyword == "PREGAP" ? cueTracks.back().pregap : cueTracks.back().postgap) = length;
    }
  }
  if (cueTracks.empty()) return refuse("no TRACK");

  // Gaps exist only at file boundaries: the first track of a file gives its
  // leading gap, the last one its trailing gap.
  std::vector<bool> keepsPregap(cueTracks.size(), false);
  // Tracks refer to files in rising order, so a change of file marks the first track of the next.
  // trailingGap is overwritten by each track, which leaves the last one's value.
  for (size_t i = 0; i < cueTracks.size(); ++i) {
    const CueTrack& track = cueTracks[i];
    if (i == 0 || cueTracks[i - 1].file != track.file) {
      cueFiles[track.file].leadingGap = track.pregap;
      keepsPregap[i] = true;
    }
    cueFiles[track.file].trailingGap = track.postgap;
  }

  for (size_t i = 0; i < cueFiles.size(); ++i) {
    CueFile& cue = cueFiles[i];
    std::string name = cue.name;
    // Sheets written with backslashes in their paths then work on systems where only "/" parts
    // folders.
    std::replace(name.begin(), name.end(), '\\', '/');
    const fs::path namePath(name);
    const fs::path resolved = namePath.has_root_directory() ? namePath : base / namePath;
    const std::string fileName = "FILE " + resolved.string() + ": ";
    if (confine && !confined(base, namePath, resolved))
      return refuse(fileName + "outside the sheet's folder");
    uint64_t size = 0;
    std::string reason;
    if (!UserFile::regularFileSize(resolved, size, &reason)) return refuse(fileName + reason);
    DiscFile file;
    file.path = resolved.string();
    // A BINARY file is raw sectors, so its length must divide evenly; any other type goes to the
    // audio probe.
    if (cue.type.empty() || cue.type == "BINARY") {
      if (size == 0 || size % cue.sectorSize != 0)
        return refuse(fileName + "not a whole number of " + std::to_string(cue.sectorSize) + "-byte sectors");
      // Checking the length before the cast below keeps a huge file from being cut to a small
      // 32-bit count.
      if (size / cue.sectorSize > kMcdMaxDiscSectors) return refuse(fileName + "longer than 80 minutes");
      file.sectorSize = cue.sectorSize;
      file.sectorCount = uint32_t(size / cue.sectorSize);
    } else {
      // A file that has to be decoded yields sound only, so each track in it must be audio.
      for (const CueTrack& track : cueTracks) {
        if (track.file == i && track.type != McdTrackType::Audio)
          return refuse(fileName + "a data track in an audio file");
      }
      const McdAudioProbe probe = mcdProbeAudioFile(file.path);
      if (!probe.ok)
        return refuse(fileName + "not CD audio (16-bit stereo 44,100 Hz WAV, FLAC, Ogg Vorbis or MP3)");
      if (probe.sectors > kMcdMaxDiscSectors) return refuse(fileName + "longer than 80 minutes");
      file.sectorSize = kMcdRawSectorBytes;
      file.sectorCount = probe.sectors;
      file.codec = probe.codec;
      // Only a WAV file gets a data offset and byte count from parseWav; for the other codecs
      // dataBytes is 0.
      uint32_t wavBytes = 0;
      if (probe.codec == McdAudioCodec::Wav && !parseWav(file.path, file.dataOffset, wavBytes))
        return refuse(fileName + "not CD audio (16-bit stereo 44,100 Hz WAV, FLAC, Ogg Vorbis or MP3)");
      file.dataBytes = wavBytes;
    }
    // One entry is added per FILE line in the same order, so the passes below use one index for
    // both lists.
    files.push_back(file);
  }

  // Files end to end with their gaps, within what a disc holds.
  uint64_t running = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    // startSector is where the file's own data begins, after its leading gap. If the first file
    // ends at 1000 and the second has a leading gap of 150, the second starts at 1150.
    const uint64_t start = running + cueFiles[i].leadingGap;
    running = start + files[i].sectorCount + cueFiles[i].trailingGap;
    if (running > kMcdMaxDiscSectors)
      return refuse("the disc would be longer than 80 minutes (" + std::to_string(kMcdMaxDiscSectors) +
                    " sectors)");
    files[i].startSector = uint32_t(start);
  }
  totalSectors = uint32_t(running);

  for (size_t i = 0; i < cueTracks.size(); ++i) {
    const CueTrack& cue = cueTracks[i];
    const DiscFile& file = files[cue.file];
    const uint64_t fileStart = file.startSector;
    const std::string trackName = "TRACK " + std::to_string(cue.number) + ": ";
    if (cue.index1Offset >= file.sectorCount || (cue.index0 && cue.index0Offset >= file.sectorCount))
      return refuse(trackName + "an index beyond the end of its file");
    DiscTrack track;
    track.controlFlags = cue.controlFlags;
    track.number = cue.number;
    track.type = cue.type;
    track.fileIndex = uint32_t(cue.file);
    const uint64_t start = fileStart + cue.index1Offset;
    // INDEX 00 opens the pre-gap inside the file, and a kept PREGAP reaches into the gap before
    // it. With a file at 1150, PREGAP 150 and INDEX 01 at 0, the track starts at 1150 and its
    // pre-gap at 1000. The subtraction cannot go below zero because the file's start already
    // includes that gap.
    const uint64_t pregapStart =
        fileStart + (cue.index0 ? cue.index0Offset : cue.index1Offset) - (keepsPregap[i] ? cue.pregap : 0);
    track.start = uint32_t(start);
    track.pregapStart = uint32_t(pregapStart);
    // Track starts must rise strictly, and a pre-gap may not reach back before the start of the
    // track above.
    if (!tracks.empty() && (track.pregapStart < tracks.back().start || track.start <= tracks.back().start))
      return refuse(trackName + "starts before the track above it");
    for (const auto& [number, offset] : cue.indexes) {
      if (offset >= file.sectorCount) return refuse(trackName + "an index beyond the end of its file");
      track.indexes.push_back({number, uint32_t(fileStart + offset)});
    }
    tracks.push_back(track);
  }
  // This needs a pass of its own because a track's end is known only once the next track's pre-gap
  // has been placed. The last track's indexes are bounded by its file alone.
  for (size_t i = 0; i + 1 < tracks.size(); ++i) {
    for (const IndexPoint& point : tracks[i].indexes) {
      if (point.sector >= tracks[i + 1].pregapStart)
        return refuse("TRACK " + std::to_string(tracks[i].number) + ": an index inside the next track");
    }
  }

  // The subcode file sits beside the sheet under the same name: "game.cue" looks for "game.sub".
  fs::path sidecar(path);
  sidecar.replace_extension(".sub");
  std::error_code ec;
  if (confine && fs::is_symlink(fs::symlink_status(sidecar, ec)))
    return refuse(sidecar.string() + ": a link");
  uint64_t subBytes = 0;
  // The subcode file is optional: if it is missing, empty or not a whole number of 96-byte
  // records, the disc loads without it.
  if (UserFile::regularFileSize(sidecar, subBytes) && subBytes != 0 && subBytes % 96 == 0) {
    subcodePath = sidecar.string();
    subcodeBytes = subBytes;
  }
  loaded = true;
  detectStoredSubcode();
  return true;
}
