#pragma once
// Self-made ZIP and 7z archives for the disc-archive tests. Both writers take
// any entry name, hostile ones included, which the command-line archivers
// would refuse or rewrite.
#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "addons/mcd/tests/disc_fixtures.h"

namespace archive_fixture {

using disc_fixture::Bytes;
namespace fs = std::filesystem;

struct Entry {
  std::string name;  // a name ending in "/" is a directory
  Bytes data;
};

inline Entry text(const std::string& name, const std::string& body) {
  return {name, Bytes(body.begin(), body.end())};
}

struct ZipOptions {
  bool deflate = true;
  // The stored CRC of this entry (by name) is off by one.
  std::string badCrcEntry;
};

inline void le16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void le32(Bytes& b, uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}

inline Bytes rawDeflate(const Bytes& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, uLong(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A single-disk ZIP with local headers, a central directory and its end
// record, the sizes and CRCs in both headers.
inline Bytes zip(const std::vector<Entry>& entries, const ZipOptions& options = {}) {
  Bytes out;
  Bytes central;
  for (const Entry& entry : entries) {
    const bool directory = !entry.name.empty() && entry.name.back() == '/';
    const bool deflated = options.deflate && !directory;
    const Bytes body = deflated ? rawDeflate(entry.data) : entry.data;
    uint32_t crc = uint32_t(crc32(0, entry.data.data(), uInt(entry.data.size())));
    if (entry.name == options.badCrcEntry) crc += 1;
    const uint32_t offset = uint32_t(out.size());
    auto common = [&](Bytes& b) {
      le16(b, 20);
      le16(b, 0);
      le16(b, deflated ? 8 : 0);
      le32(b, 0);  // time and date
      le32(b, crc);
      le32(b, uint32_t(body.size()));
      le32(b, uint32_t(entry.data.size()));
      le16(b, uint32_t(entry.name.size()));
      le16(b, 0);
    };
    le32(out, 0x04034B50);
    common(out);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    out.insert(out.end(), body.begin(), body.end());

    le32(central, 0x02014B50);
    le16(central, 20);
    common(central);
    le16(central, 0);  // comment
    le16(central, 0);  // disk
    le16(central, 0);  // internal attributes
    le32(central, directory ? 0x10 : 0);
    le32(central, offset);
    central.insert(central.end(), entry.name.begin(), entry.name.end());
  }
  const uint32_t centralOffset = uint32_t(out.size());
  out.insert(out.end(), central.begin(), central.end());
  le32(out, 0x06054B50);
  le16(out, 0);
  le16(out, 0);
  le16(out, uint32_t(entries.size()));
  le16(out, uint32_t(entries.size()));
  le32(out, uint32_t(central.size()));
  le32(out, centralOffset);
  le16(out, 0);
  return out;
}

inline void writeZip(const fs::path& path, const std::vector<Entry>& entries,
                     const ZipOptions& options = {}) {
  disc_fixture::writeFile(path, zip(entries, options));
}

// A 7z archive through libarchive's writer (one solid LZMA folder).
inline bool write7z(const fs::path& path, const std::vector<Entry>& entries) {
  archive* writer = archive_write_new();
  archive_write_set_format_7zip(writer);
  if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) {
    archive_write_free(writer);
    return false;
  }
  bool ok = true;
  for (const Entry& entry : entries) {
    const bool directory = !entry.name.empty() && entry.name.back() == '/';
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, entry.name.c_str());
    archive_entry_set_filetype(e, directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, directory ? 0755 : 0644);
    archive_entry_set_size(e, directory ? 0 : la_int64_t(entry.data.size()));
    ok = ok && archive_write_header(writer, e) == ARCHIVE_OK;
    if (!directory && !entry.data.empty())
      ok = ok &&
           archive_write_data(writer, entry.data.data(), entry.data.size()) == la_ssize_t(entry.data.size());
    archive_entry_free(e);
  }
  ok = archive_write_close(writer) == ARCHIVE_OK && ok;
  archive_write_free(writer);
  return ok;
}

// Every path below `root`, relative, sorted: a picture of what a call wrote.
inline std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    paths.push_back(entry.path().lexically_relative(root).generic_string() +
                    (entry.is_directory() ? "/" : ""));
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace archive_fixture
