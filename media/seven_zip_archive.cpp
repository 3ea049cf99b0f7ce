#include "media/seven_zip_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "config/shared_library.h"

// libarchive is opened with the first 7z archive rather than linked: with
// its compression, crypto and XML libraries it is a dozen shared objects
// that every start-up loaded for nothing. Without it a 7z archive does not
// open, as an unreadable one does not.
namespace {
namespace la {

struct Library {
  decltype(&::archive_read_new) archive_read_new = nullptr;
  decltype(&::archive_read_support_format_7zip) archive_read_support_format_7zip = nullptr;
  decltype(&::archive_read_set_read_callback) archive_read_set_read_callback = nullptr;
  decltype(&::archive_read_set_seek_callback) archive_read_set_seek_callback = nullptr;
  decltype(&::archive_read_set_skip_callback) archive_read_set_skip_callback = nullptr;
  decltype(&::archive_read_set_callback_data) archive_read_set_callback_data = nullptr;
  decltype(&::archive_read_open1) archive_read_open1 = nullptr;
  decltype(&::archive_read_free) archive_read_free = nullptr;
  decltype(&::archive_read_next_header) archive_read_next_header = nullptr;
  decltype(&::archive_read_data_block) archive_read_data_block = nullptr;
  decltype(&::archive_entry_pathname_utf8) archive_entry_pathname_utf8 = nullptr;
  decltype(&::archive_entry_filetype) archive_entry_filetype = nullptr;
  decltype(&::archive_entry_size_is_set) archive_entry_size_is_set = nullptr;
  decltype(&::archive_entry_size) archive_entry_size = nullptr;
  bool loaded = false;

  Library() {
    void* library =
        SharedLibrary::open({"libarchive.so.13", "libarchive.13.dylib", "libarchive.so", "libarchive.dylib"});
    if (!library) return;
    loaded =
        SharedLibrary::symbol(library, "archive_read_new", archive_read_new) &&
        SharedLibrary::symbol(library, "archive_read_support_format_7zip",
                              archive_read_support_format_7zip) &&
        SharedLibrary::symbol(library, "archive_read_set_read_callback", archive_read_set_read_callback) &&
        SharedLibrary::symbol(library, "archive_read_set_seek_callback", archive_read_set_seek_callback) &&
        SharedLibrary::symbol(library, "archive_read_set_skip_callback", archive_read_set_skip_callback) &&
        SharedLibrary::symbol(library, "archive_read_set_callback_data", archive_read_set_callback_data) &&
        SharedLibrary::symbol(library, "archive_read_open1", archive_read_open1) &&
        SharedLibrary::symbol(library, "archive_read_free", archive_read_free) &&
        SharedLibrary::symbol(library, "archive_read_next_header", archive_read_next_header) &&
        SharedLibrary::symbol(library, "archive_read_data_block", archive_read_data_block) &&
        SharedLibrary::symbol(library, "archive_entry_pathname_utf8", archive_entry_pathname_utf8) &&
        SharedLibrary::symbol(library, "archive_entry_filetype", archive_entry_filetype) &&
        SharedLibrary::symbol(library, "archive_entry_size_is_set", archive_entry_size_is_set) &&
        SharedLibrary::symbol(library, "archive_entry_size", archive_entry_size);
  }
};

const Library& library() {
  static const Library loaded;
  return loaded;
}

}  // namespace la

constexpr size_t kReadBlock = 1u << 18;  // look-ahead granularity of the file reader

// libarchive converts the archive's UTF-16 names through the calling thread's
// character set, and a "C" locale cannot hold non-ASCII names. A UTF-8 locale
// is made current for this thread only while the reader runs.
class ScopedUtf8Locale {
 public:
  ScopedUtf8Locale() {
    static const locale_t utf8 = [] {
      locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
      if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(0));
      return l;
    }();
    if (utf8) previous_ = uselocale(utf8);
  }
  ~ScopedUtf8Locale() {
    if (previous_) uselocale(previous_);
  }
  ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
  ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

 private:
  locale_t previous_ = locale_t(0);
};

struct EntryInfo {
  std::string name;
  uint64_t size = 0;
  bool directory = false;
};

}  // namespace

struct SevenZipArchive::Record {
  // One file-backed reading handle. Reads are counted so extraction can
  // report progress from how far into the archive file decoding has got.
  struct Handle {
    Record* owner = nullptr;
    int fd = -1;
    archive* reader = nullptr;
    std::vector<uint8_t> buffer;
    int64_t nextIndex = 0;  // index of the entry the next header call returns
    bool failed = false;
  };

  bool isOpen = false;
  std::string path;
  uint64_t archiveSize = 0;
  uint64_t bytesRead = 0;
  std::vector<EntryInfo> entries;
  Handle extraction;
  // Progress hook active during one extractToFile call.
  std::function<bool(uint64_t)> progress;
  // Set when `progress` asked to stop; the next read fails the decoder.
  bool stopRequested = false;
  uint64_t progressEntrySize = 0;
  uint64_t progressLast = 0;
  uint64_t progressBase = 0;

  ~Record() { closeHandle(extraction); }

  static la_ssize_t readCallback(archive*, void* context, const void** block) {
    Handle* h = static_cast<Handle*>(context);
    for (;;) {
      const ssize_t n = ::read(h->fd, h->buffer.data(), h->buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      *block = h->buffer.data();
      if (n > 0) h->owner->noteRead(uint64_t(n));
      // A stop asked for while decoding ends a member that writes little.
      if (h->owner->stopRequested) return -1;
      return n;
    }
  }

  static la_int64_t seekCallback(archive*, void* context, la_int64_t offset, int whence) {
    Handle* h = static_cast<Handle*>(context);
    const off_t position = ::lseek(h->fd, off_t(offset), whence);
    return position < 0 ? ARCHIVE_FATAL : la_int64_t(position);
  }

  static la_int64_t skipCallback(archive*, void* context, la_int64_t request) {
    Handle* h = static_cast<Handle*>(context);
    const off_t now = ::lseek(h->fd, 0, SEEK_CUR);
    if (now < 0) return 0;
    const off_t to = ::lseek(h->fd, off_t(request), SEEK_CUR);
    return to < 0 ? 0 : la_int64_t(to - now);
  }

  void noteRead(uint64_t n) {
    bytesRead += n;
    if (!progress || archiveSize == 0 || progressEntrySize == 0) return;
    // Decoding position mapped onto the entry, kept below its full size: the
    // full size is reported only once every byte is written.
    const double estimate =
        std::floor(double(bytesRead - progressBase) * double(progressEntrySize) / double(archiveSize));
    const uint64_t value = std::min<uint64_t>(uint64_t(estimate), progressEntrySize - 1);
    if (value > progressLast) {
      progressLast = value;
      if (!progress(value)) stopRequested = true;
    }
  }

  bool openHandle(Handle& h) {
    closeHandle(h);
    h.owner = this;
    h.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC, 0666);
    if (h.fd < 0) return false;
    h.buffer.resize(kReadBlock);
    h.reader = la::library().loaded ? la::library().archive_read_new() : nullptr;
    if (!h.reader) {
      closeHandle(h);
      return false;
    }
    la::library().archive_read_support_format_7zip(h.reader);
    la::library().archive_read_set_read_callback(h.reader, readCallback);
    la::library().archive_read_set_seek_callback(h.reader, seekCallback);
    la::library().archive_read_set_skip_callback(h.reader, skipCallback);
    la::library().archive_read_set_callback_data(h.reader, &h);
    if (la::library().archive_read_open1(h.reader) != ARCHIVE_OK) {
      closeHandle(h);
      return false;
    }
    h.nextIndex = 0;
    h.failed = false;
    return true;
  }

  static void closeHandle(Handle& h) {
    if (h.reader) {
      la::library().archive_read_free(h.reader);
      h.reader = nullptr;
    }
    if (h.fd >= 0) {
      ::close(h.fd);
      h.fd = -1;
    }
    h.nextIndex = 0;
  }

  // Positions the extraction handle just after the header of entry `index`,
  // so its data is next. Earlier entries of a solid folder are decoded by the
  // skip, which is why callers should walk forwards.
  bool seekEntry(uint64_t index) {
    ScopedUtf8Locale utf8;
    if (!extraction.reader || extraction.failed || int64_t(index) < extraction.nextIndex) {
      if (!openHandle(extraction)) return false;
    }
    while (extraction.nextIndex <= int64_t(index)) {
      archive_entry* entry = nullptr;
      const int result = la::library().archive_read_next_header(extraction.reader, &entry);
      if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
        extraction.failed = true;
        return false;
      }
      ++extraction.nextIndex;
    }
    return true;
  }

  template <typename Sink>
  bool streamEntry(uint64_t index, Sink&& sink) {
    if (!seekEntry(index)) return false;
    uint64_t produced = 0;
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      const int result = la::library().archive_read_data_block(extraction.reader, &block, &size, &offset);
      if (result == ARCHIVE_EOF) break;
      if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
        extraction.failed = true;
        return false;
      }
      if (offset < 0 || uint64_t(offset) < produced) {
        extraction.failed = true;
        return false;
      }
      // Sparse gaps are zero bytes.
      static const uint8_t zeros[4096] = {};
      while (produced < uint64_t(offset)) {
        const size_t gap = size_t(std::min<uint64_t>(sizeof(zeros), uint64_t(offset) - produced));
        if (!sink(zeros, gap)) {
          extraction.failed = true;
          return false;
        }
        produced += gap;
      }
      if (size > 0 && !sink(static_cast<const uint8_t*>(block), size)) {
        extraction.failed = true;
        return false;
      }
      produced += size;
    }
    if (produced != entries[index].size) {
      extraction.failed = true;
      return false;
    }
    return true;
  }
};

SevenZipArchive::SevenZipArchive() : record_(std::make_unique<Record>()) {}
SevenZipArchive::~SevenZipArchive() = default;

bool SevenZipArchive::open(const std::string& path) {
  record_ = std::make_unique<Record>();
  Record& r = *record_;
  r.path = path;
  ScopedUtf8Locale utf8;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) r.archiveSize = uint64_t(st.st_size);

  // The listing pass reads headers only; it uses the extraction handle and
  // leaves it positioned past the end, so the first extraction reopens.
  Record::Handle& h = r.extraction;
  if (!r.openHandle(h)) {
    record_ = std::make_unique<Record>();
    return false;
  }
  for (;;) {
    archive_entry* entry = nullptr;
    const int result = la::library().archive_read_next_header(h.reader, &entry);
    if (result == ARCHIVE_EOF) break;
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
      record_ = std::make_unique<Record>();
      return false;
    }
    EntryInfo info;
    const char* utf8 = la::library().archive_entry_pathname_utf8(entry);
    if (utf8) info.name = utf8;
    info.directory = la::library().archive_entry_filetype(entry) == AE_IFDIR;
    info.size = la::library().archive_entry_size_is_set(entry) && la::library().archive_entry_size(entry) > 0
                    ? uint64_t(la::library().archive_entry_size(entry))
                    : 0;
    if (info.directory) info.size = 0;
    r.entries.push_back(std::move(info));
    ++h.nextIndex;
  }
  // Reading on from here would only report end of archive.
  h.failed = true;
  r.isOpen = true;
  return true;
}

uint32_t SevenZipArchive::entryCount() const {
  return record_->isOpen ? uint32_t(std::min<size_t>(record_->entries.size(), UINT32_MAX)) : 0;
}

bool SevenZipArchive::isDirectory(uint64_t index) const {
  return record_->isOpen && index < record_->entries.size() && record_->entries[index].directory;
}

uint64_t SevenZipArchive::entrySize(uint64_t index) const {
  if (!record_->isOpen || index >= record_->entries.size()) return 0;
  return record_->entries[index].size;
}

std::string SevenZipArchive::entryName(uint64_t index) const {
  if (!record_->isOpen || index >= record_->entries.size()) return {};
  return record_->entries[index].name;
}

uint64_t SevenZipArchive::bytesReadFromFile() const {
  return record_->bytesRead;
}

bool SevenZipArchive::extractToMemory(uint64_t index, std::vector<uint8_t>& out, size_t maxBytes) {
  Record& r = *record_;
  if (!r.isOpen || index >= r.entries.size() || r.entries[index].directory) return false;
  if (r.entries[index].size > maxBytes) return false;
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(r.entries[index].size));
  const bool ok = r.streamEntry(index, [&](const uint8_t* data, size_t length) {
    if (length > maxBytes - bytes.size() || length > r.entries[index].size - bytes.size()) return false;
    bytes.insert(bytes.end(), data, data + length);
    return true;
  });
  if (!ok) return false;
  out = std::move(bytes);
  return true;
}

bool SevenZipArchive::extractToFile(uint64_t index, const std::filesystem::path& destination,
                                    const std::function<bool(uint64_t)>& progress) {
  Record& r = *record_;
  if (!r.isOpen || index >= r.entries.size() || r.entries[index].directory) return false;
  const uint64_t size = r.entries[index].size;

  std::error_code ec;
  if (destination.has_parent_path()) std::filesystem::create_directories(destination.parent_path(), ec);
  // Written beside the destination and renamed into place only when complete.
  std::filesystem::path tmp = destination;
  tmp += ".partial";
  std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
  if (!file) return false;

  r.progress = progress;
  r.stopRequested = false;
  r.progressEntrySize = size;
  r.progressLast = 0;
  r.progressBase = r.bytesRead;
  uint64_t written = 0;
  const bool ok = r.streamEntry(index, [&](const uint8_t* data, size_t length) {
    if (length > size - written) return false;
    file.write(reinterpret_cast<const char*>(data), std::streamsize(length));
    if (!file) return false;
    written += length;
    // Written bytes trail decoding; report them only when they pass the
    // decoding estimate, and the last piece reaches the full size.
    if (progress && written > r.progressLast && (written < size || size == 0)) {
      r.progressLast = written;
      if (!progress(written)) return false;
    }
    return !r.stopRequested;
  });
  r.progress = nullptr;
  file.flush();
  const bool good = ok && bool(file);
  file.close();
  if (!good || file.fail()) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  std::filesystem::rename(tmp, destination, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  if (progress && size > 0) progress(size);
  return true;
}
