#pragma once
// Self-made ZIP and 7z archives for the disc-archive tests. Both writers take
// any entry name, hostile ones included, which the command-line archivers
// would refuse or rewrite.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/archive_writer.h"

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

// The shared writer, the entries deflated at level 6 unless stored.
inline Bytes zip(const std::vector<Entry>& entries, const ZipOptions& options = {}) {
  std::vector<zudarodi::test::ZipEntry> written;
  for (const Entry& entry : entries)
    written.push_back({.name = entry.name,
                       .data = entry.data,
                       .method = uint16_t(options.deflate ? 8 : 0),
                       .badCrc = entry.name == options.badCrcEntry});
  zudarodi::test::ZipOptions level6;
  level6.level = 6;
  return zudarodi::test::zip(written, level6);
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
