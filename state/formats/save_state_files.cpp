/*
 * Names save-state slot files, reads and writes them, and surveys those already on disk. A name
 * from slotFileName is joined to the saves folder by slotPath, and such paths feed the readers,
 * the writer and the search for the newest slot. The autosave scan looks at a folder directly and
 * collects its .ss0 files. A separate estimate gives the memory that loading a state needs.
 * Nothing is kept between calls.
 */
#include "state/formats/save_state_files.h"

#include <unistd.h>

#include <cerrno>
#include <limits>

#include "media/storage_stem.h"

namespace fs = std::filesystem;

namespace {

// Additions for memory-budget estimates, saturating at the largest size.
size_t saturatingAdd(size_t a, size_t b) {
  // The test subtracts instead of adding, so it cannot wrap itself.
  return a > std::numeric_limits<size_t>::max() - b ? std::numeric_limits<size_t>::max() : a + b;
}

}  // namespace

namespace SaveStateFiles {

// With ROM stem R and disc stem D, slot 3 is "D.ss3" without a ROM path, "R.ss3" for a cartridge
// alone and "R-D.ss3" with a Mega CD installed.
std::string slotFileName(const std::string& romPath, const std::string& romIdentity, bool megaCdInstalled,
                         const std::string& mcdStem, int slot) {
  const std::string suffix = ".ss" + std::to_string(slot);
  if (romPath.empty()) return mcdStem + suffix;
  const std::string discPart = megaCdInstalled ? "-" + mcdStem : std::string();
  const size_t reserved = discPart.size() + suffix.size();
  // Only the ROM stem gives way to the length limit. The clamp to 0 keeps the unsigned subtraction
  // from wrapping when the disc part fills the name.
  const size_t room = reserved < kStorageFileNameLimit ? kStorageFileNameLimit - reserved : 0;
  return romStorageFileStem(romPath, romIdentity, room) + discPart + suffix;
}

fs::path slotPath(const fs::path& savesFolder, const std::string& fileName) {
  return savesFolder / fileName;
}

int findLatestSlot(const fs::path (&paths)[kSlotCount]) {
  int best = -1;
  fs::file_time_type bestTime{};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    std::error_code ec;
    if (!fs::exists(paths[slot], ec) || ec) continue;
    const auto time = fs::last_write_time(paths[slot], ec);
    if (ec) continue;
    // The strict comparison lets the lower slot win a tie. Missing or unreadable slots are
    // skipped, and -1 means none was usable.
    if (best < 0 || time > bestTime) {
      best = slot;
      bestTime = time;
    }
  }
  return best;
}

bool writeSlotFile(const fs::path& path, const std::string& bytes, std::string* error) {
  return UserFile::writeAtomically(path, bytes, error);
}

UserFile::ReadStatus readStateFile(const fs::path& path, std::string& bytes) {
  return UserFile::readRegularFile(path, kMaxStateFileBytes, bytes);
}

// The buffer must hold kThumbnailBytes. After a failure it may already be partly overwritten.
bool readThumbnailTail(const fs::path& path, uint32_t* pixels) {
  if (!pixels) return false;
  uint64_t size = 0;
  UserFile::ReadStatus status;
  const int fd = UserFile::openRegularForReading(path, kMaxStateFileBytes, size, status);
  if (fd < 0) return false;
  const uint64_t want = kThumbnailBytes;
  bool ok = size >= want;
  for (uint64_t done = 0; ok && done < want;) {
    // pread may return fewer bytes than asked, so the loop resumes from `done`: for a 1000-byte
    // file and 400 wanted, 100 done reads on at offset 700.
    const ssize_t got =
        ::pread(fd, reinterpret_cast<char*>(pixels) + done, size_t(want - done), off_t(size - want + done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended early, for instance because it shrank after its size was taken.
    ok = got > 0;
    if (ok) done += uint64_t(got);
  }
  ::close(fd);
  return ok;
}

AutosaveScan scanAutosaves(const fs::path& folder) {
  AutosaveScan scan;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    // A folder that does not exist yet counts as having no autosaves, not as an error.
    if (ec == std::errc::no_such_file_or_directory) ec.clear();
    scan.error = ec;
    return scan;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Links are not followed, so a symlink named like an autosave is neither listed nor counted.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    if (!fs::is_regular_file(status)) continue;
    const std::string name = it->path().filename().string();
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".ss0") != 0) continue;
    const uintmax_t size = it->file_size(ec);
    if (ec) break;
    scan.files.push_back(it->path());
    scan.totalBytes += size;
  }
  // After an error the files found so far stay in the result, so callers must check `error` before
  // relying on the total.
  scan.error = ec;
  return scan;
}

// `n` is counted twice, and four times with extra hardware or a Mega CD. With neither, the sum is
// the work RAM capacity plus 32340200 plus 2n. Saturation makes an oversized input give the
// largest size, not a small wrapped one.
size_t stateLoadWorkingBytes(const WorkingMemoryInputs& in, size_t n) {
  size_t total = saturatingAdd(in.workRamCapacity, 4693224);
  total = saturatingAdd(saturatingAdd(total, n), n);
  using H = WorkingMemoryInputs::Hardware;
  switch (in.hardware) {
    case H::Svp: total = saturatingAdd(saturatingAdd(total, 27650432), in.svpRomCapacity); break;
    case H::Mars: total = saturatingAdd(saturatingAdd(total, 27698632), in.marsRomCapacity); break;
    case H::LockOn:
      total = saturatingAdd(total, 27647872);
      // The cartridge ROM is counted twice here, unlike the lock-on ROM and chip.
      total = saturatingAdd(saturatingAdd(total, in.cartridgeRomCapacity), in.cartridgeRomCapacity);
      total = saturatingAdd(saturatingAdd(total, in.lockOnRomCapacity), in.lockOnChipCapacity);
      break;
    case H::None: total = saturatingAdd(total, 27646976); break;
  }
  if (in.megaCd) total = saturatingAdd(saturatingAdd(total, 898552), in.megaCdBiosCapacity);
  if (in.hardware != H::None || in.megaCd) total = saturatingAdd(saturatingAdd(total, n), n);
  return total;
}

}  // namespace SaveStateFiles
