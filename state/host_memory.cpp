/*
 * Estimates how many bytes the process can still get by turning small kernel text files into
 * optional numbers. One step collects the texts, the next derives a host figure and a cgroup
 * figure from them, and the smaller known figure is the answer. A text that cannot be read or
 * parsed becomes an absent value rather than a zero, which would look like no memory left. Cgroup
 * usage and cache are the exception: when unknown they count as 0.
 */
#include "state/host_memory.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <new>
#include <sstream>
#include <string_view>

namespace host_memory {
namespace {

std::optional<std::string> readText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // Files under /proc report a size of zero, so the text is drained to its end instead of being
  // read by size.
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// A decimal number after optional blanks, followed only by blanks.
std::optional<uint64_t> parseNumber(const std::string& text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  uint64_t value = 0;
  // An unsigned from_chars takes no sign and reports overflow as an error, so "max", "-1" and
  // numbers beyond 64 bits all give nothing.
  const auto [next, ec] = std::from_chars(p, end, value);
  if (ec != std::errc() || next == p) return std::nullopt;
  // Line ends are allowed because the cgroup files end in one. A unit is not, so "2048 kB" must
  // lose its "kB" before it comes here.
  for (const char* q = next; q < end; ++q)
    if (*q != ' ' && *q != '\t' && *q != '\n' && *q != '\r') return std::nullopt;
  return value;
}

// The value of `key` in a memory.stat text ("key value" lines).
std::optional<uint64_t> statValue(const std::optional<std::string>& stat, std::string_view key) {
  if (!stat) return std::nullopt;
  size_t pos = 0;
  while (pos < stat->size()) {
    size_t eol = stat->find('\n', pos);
    if (eol == std::string::npos) eol = stat->size();
    const std::string_view line(stat->data() + pos, eol - pos);
    pos = eol + 1;
    // The blank after the key makes this a whole-name match, so a longer name with the same
    // beginning does not count. The size test comes first to keep the index inside the line.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ' ')
      return parseNumber(std::string(line.substr(key.size() + 1)));
  }
  return std::nullopt;
}

// Headroom under `limit` for a usage that still holds `reclaimable` bytes of
// cache.
uint64_t headroom(uint64_t limit, uint64_t usage, std::optional<uint64_t> reclaimable) {
  // The two numbers come from files read at different moments, so the cache can exceed the usage;
  // min keeps the subtraction from wrapping. With a limit of 1000, usage 900 and cache 300, 600 is
  // in use and 400 is left.
  const uint64_t used = usage - std::min(usage, reclaimable.value_or(0));
  return limit > used ? limit - used : 0;
}

// cgroup v1 reports "no limit" as a huge page-rounded number.
constexpr uint64_t kV1Unlimited = uint64_t(1) << 62;

}  // namespace

// A host normally has just some of these files, so missing ones are expected. The reads follow one
// another and do not form a single snapshot.
Sources readSources() {
  Sources s;
  s.meminfo = readText("/proc/meminfo");
  s.cgroupV2Max = readText("/sys/fs/cgroup/memory.max");
  s.cgroupV2Current = readText("/sys/fs/cgroup/memory.current");
  s.cgroupV1Limit = readText("/sys/fs/cgroup/memory/memory.limit_in_bytes");
  s.cgroupV1Usage = readText("/sys/fs/cgroup/memory/memory.usage_in_bytes");
  s.cgroupV2Stat = readText("/sys/fs/cgroup/memory.stat");
  s.cgroupV1Stat = readText("/sys/fs/cgroup/memory/memory.stat");
  return s;
}

std::optional<uint64_t> parseMemAvailable(const std::string& meminfo) {
  static constexpr std::string_view kKey = "MemAvailable:";
  size_t pos = 0;
  while (pos < meminfo.size()) {
    size_t eol = meminfo.find('\n', pos);
    if (eol == std::string::npos) eol = meminfo.size();
    const std::string_view line(meminfo.data() + pos, eol - pos);
    pos = eol + 1;
    if (line.substr(0, kKey.size()) != kKey) continue;
    std::string rest(line.substr(kKey.size()));
    const size_t unit = rest.find("kB");
    // The number is only known to be in kB when the unit says so; without it the line is not used.
    if (unit == std::string::npos) return std::nullopt;
    rest.erase(unit);
    const auto kb = parseNumber(rest);
    // The test before the multiplication keeps the byte count within 64 bits. A value of 2048 kB
    // gives 2,097,152.
    if (!kb || *kb > UINT64_MAX / 1024) return std::nullopt;
    return *kb * 1024;
  }
  return std::nullopt;
}

std::optional<uint64_t> cgroupHeadroom(const Sources& s) {
  // A readable v2 limit file settles the matter: when it says "max", the v1 files are not
  // consulted.
  if (s.cgroupV2Max) {
    const auto limit = parseNumber(*s.cgroupV2Max);
    if (limit) {  // "max" or anything unreadable: no limit
      const auto used = s.cgroupV2Current ? parseNumber(*s.cgroupV2Current) : std::nullopt;
      return headroom(*limit, used.value_or(0), statValue(s.cgroupV2Stat, "inactive_file"));
    }
    return std::nullopt;
  }
  if (s.cgroupV1Limit) {
    const auto limit = parseNumber(*s.cgroupV1Limit);
    if (!limit || *limit >= kV1Unlimited) return std::nullopt;
    const auto used = s.cgroupV1Usage ? parseNumber(*s.cgroupV1Usage) : std::nullopt;
    return headroom(*limit, used.value_or(0), statValue(s.cgroupV1Stat, "total_inactive_file"));
  }
  return std::nullopt;
}

std::optional<size_t> availableBytes(const Sources& s) {
  const auto host = s.meminfo ? parseMemAvailable(*s.meminfo) : std::nullopt;
  const auto group = cgroupHeadroom(s);
  std::optional<uint64_t> best;
  if (host && group)
    best = std::min(*host, *group);
  else if (host)
    best = host;
  else
    best = group;
  if (!best) return std::nullopt;
  // Where size_t has 32 bits, a larger figure is held at its maximum instead of losing its upper
  // bits.
  return size_t(std::min<uint64_t>(*best, SIZE_MAX));
}

}  // namespace host_memory

std::optional<size_t> queryRewindAvailableMemory() {
  try {
    return host_memory::availableBytes(host_memory::readSources());
  } catch (const std::bad_alloc&) {
    // Running out of memory while reading the texts is reported as unknown, so the caller needs no
    // handler for it.
    return std::nullopt;
  }
}
