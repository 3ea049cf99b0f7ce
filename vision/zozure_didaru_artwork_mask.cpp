#include "vision/zozure_didaru_artwork_mask.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <system_error>

ZozureDidaruArtworkMaskTestSeams g_zozureDidaruArtworkMaskTestSeams;

using Scratch = ZozureDidaruArtworkMaskScratch;
using Worker = ZozureDidaruArtworkMaskScratch::Workers::ArtworkWorker;
using Step = ZozureDidaruArtworkStep;

Worker::ArtworkWorker() {
  ZozureDidaruArtworkMaskTestSeams& seams = g_zozureDidaruArtworkMaskTestSeams;
  if (seams.workerStartsBeforeFailure >= 0 && seams.workerStartsBeforeFailure-- == 0)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "artwork worker start refused by the test seam");
  thread = std::thread([this] { run(); });
  seams.workerThreadsStarted.fetch_add(1, std::memory_order_relaxed);
}

Worker::~ArtworkWorker() {
  wait();
  stop = true;
  start.release();
  thread.join();
  g_zozureDidaruArtworkMaskTestSeams.workerThreadsJoined.fetch_add(1, std::memory_order_relaxed);
}

std::exception_ptr Worker::wait() {
  if (!hasTask) return nullptr;
  done.acquire();
  hasTask = false;
  return std::exchange(failure, nullptr);
}

// Every release of `start` but the last follows a posted task, so each wake
// finds a task that has not run yet. A thrown exception is kept for wait();
// the worker goes on serving.
void Worker::run() {
  start.acquire();
  if (stop) return;
  for (;;) {
    try {
      task(taskStep);
    } catch (...) {
      failure = std::current_exception();
    }
    done.release();
    start.acquire();
    if (stop) return;
  }
}

Scratch::~ZozureDidaruArtworkMaskScratch() {
  workers.reset();
}

namespace {

void stepRan(Step step) {
  ZozureDidaruArtworkMaskTestSeams& seams = g_zozureDidaruArtworkMaskTestSeams;
  seams.stepRuns[size_t(step)].fetch_add(1, std::memory_order_relaxed);
  if (seams.throwingStep == step) throw std::runtime_error("artwork step failed by the test seam");
}

bool anySet(const std::vector<uint8_t>& plane, size_t n) {
  return n > 0 && std::memchr(plane.data(), 1, n) != nullptr;
}

bool threadsAvailable() {
  const int seam = g_zozureDidaruArtworkMaskTestSeams.hardwareThreads;
  if (seam > 0) return seam > 2;
  static const bool many = std::thread::hardware_concurrency() > 2;
  return many;
}

// Four level words, and four colours: the per-pixel scans test four pixels
// at once where most pixels are passed over.
typedef int32_t Lanes __attribute__((vector_size(16)));
typedef uint32_t Colors __attribute__((vector_size(16)));
template <class V, class T>
inline V load4(const T* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline Lanes load4(const int32_t* p) {
  return load4<Lanes>(p);
}
inline Colors load4(const uint32_t* p) {
  return load4<Colors>(p);
}
// Whether no lane, or every lane, of a comparison holds (its lanes are 0
// or all ones), read as two 64-bit halves.
inline bool none(Lanes v) {
  uint64_t half[2];
  std::memcpy(half, &v, sizeof half);
  return (half[0] | half[1]) == 0;
}
inline bool all(Lanes v) {
  uint64_t half[2];
  std::memcpy(half, &v, sizeof half);
  return (half[0] & half[1]) == ~uint64_t(0);
}
inline Lanes maxLanes(Lanes a, Lanes b) {
  return a > b ? a : b;
}

// A 2 x 2 tile a b / c d of at least three colours that is not a plain
// checkerboard or stripe pair.
bool motifTile(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if (a == d || b == c) return false;
  // a != d and b != c: the four hold at least three colours unless they
  // are exactly two, which needs a == b and c == d, or a == c and b == d.
  return !((a == b && c == d) || (a == c && b == d));
}

// Six pixels reading p q p q p q.
inline bool alternates(const uint32_t* r) {
  return r[2] == r[0] && r[3] == r[1] && r[4] == r[0] && r[5] == r[1];
}
inline bool sameSix(const uint32_t* r, const uint32_t* q) {
  return r[0] == q[0] && r[1] == q[1] && r[2] == q[2] && r[3] == q[3] && r[4] == q[4] && r[5] == q[5];
}

// Sets every 6 x 6 window that repeats a motif tile. Each origin is tested
// directly, its tile first: flat areas and plain edges (a == d or b == c)
// end at one or two comparisons, and only a tile that could be a motif
// reads its 36 pixels. The blocks of neighbouring origins on a line are
// written as one run of six rows.
void motif(const uint32_t* color, int width, int height, std::vector<uint8_t>& mask) {
  stepRan(Step::Motif);
  if (width < 6 || height < 6) return;
  const size_t w = size_t(width);
  uint8_t* m = mask.data();
  for (int y = 0; y + 6 <= height; ++y) {
    const uint32_t* r0 = color + size_t(y) * w;
    const uint32_t* r1 = r0 + w;
    // The pending run of blocks: columns runBegin..runEnd-1 of rows y..y+5.
    size_t runBegin = 0, runEnd = 0;
    auto flush = [&] {
      for (size_t k = 0; k < 6; ++k) std::memset(m + (size_t(y) + k) * w + runBegin, 1, runEnd - runBegin);
    };
    for (size_t x = 0; x + 6 <= w; ++x) {
      const uint32_t a = r0[x], d = r1[x + 1];
      if (a == d) continue;
      const uint32_t b = r0[x + 1], c = r1[x];
      if (!motifTile(a, b, c, d) || !alternates(r0 + x) || !alternates(r1 + x) ||
          !sameSix(r0 + x, r0 + 2 * w + x) || !sameSix(r1 + x, r1 + 2 * w + x) ||
          !sameSix(r0 + x, r0 + 4 * w + x) || !sameSix(r1 + x, r1 + 4 * w + x))
        continue;
      if (runEnd > runBegin && x <= runEnd) {
        runEnd = x + 6;
      } else {
        if (runEnd > runBegin) flush();
        runBegin = x;
        runEnd = x + 6;
      }
    }
    if (runEnd > runBegin) flush();
  }
}

void snapshotSeeds(Scratch& s, const uint32_t* color, const uint32_t* richMetadata,
                   const uint32_t* patternKeys, std::span<const VDPPatternSnapshot> snapshots, int width,
                   int height, uint8_t* out) {
  stepRan(Step::SnapshotSeeds);
  if (!richMetadata || !patternKeys) return;
  const size_t n = size_t(width) * size_t(height);
  // 1. Which colour each palette entry shows in this frame: 0 unseen, 1 one
  // colour, 2 conflicting.
  uint8_t state[4][16] = {};
  uint32_t entry[4][16] = {};
  // A pixel of the same palette entry and colour as the last one looked at
  // changes nothing (its entry holds that colour or conflicts already):
  // runs of one colour are passed over with one comparison.
  uint32_t lastEntry = ~0u, lastColor = 0;
  for (size_t i = 0; i < n; ++i) {
    if ((patternKeys[i] & 0xFFFFu) == 0) continue;
    const uint32_t r = richMetadata[i];
    if ((r & 0xF300u) == lastEntry && color[i] == lastColor) continue;
    lastEntry = r & 0xF300u;
    lastColor = color[i];
    const uint32_t p = (r >> 8) & 3u, ci = (r >> 12) & 15u;
    uint8_t& st = state[p][ci];
    if (st == 0) {
      st = 1;
      entry[p][ci] = color[i];
    } else if (st == 1 && entry[p][ci] != color[i]) {
      st = 2;
    }
  }
  // 2. Each snapshot resolved through each palette, its 4 x 4 motifs marked.
  if (s.seedRecordOf.size() != size_t(4) << 16) s.seedRecordOf.assign(size_t(4) << 16, -1);
  for (uint32_t key : s.seedRecordKeys) s.seedRecordOf[key] = -1;
  s.seedRecordKeys.clear();
  size_t records = 0;
  ZozureDidaruArtworkMaskScratch::SeedRecord work;
  for (uint32_t p = 0; p < 4; ++p) {
    for (const VDPPatternSnapshot& snap : snapshots) {
      if (snap.identity == 0 || (snap.height != 8 && snap.height != 16)) continue;
      const uint32_t key = (p << 16) | snap.identity;
      if (s.seedRecordOf[key] != -1) continue;  // the first record under a key wins
      const int pixels = 8 * snap.height;
      bool resolved = true;
      for (int k = 0; k < pixels; ++k) {
        const uint8_t byte = snap.data[k / 2];
        const uint8_t nib = (k & 1) ? (byte & 15u) : (byte >> 4);
        if (state[p][nib] != 1) {
          resolved = false;
          break;
        }
        work.nibbles[k] = nib;
        work.colors[k] = entry[p][nib];
      }
      if (!resolved) continue;
      std::memset(work.marks, 0, sizeof(work.marks));
      bool marked = false;
      const int rows = snap.height;
      for (int ty = 0; ty + 4 <= rows; ++ty) {
        for (int tx = 0; tx <= 4; ++tx) {
          const uint32_t* c0 = work.colors + ty * 8 + tx;
          const uint32_t a = c0[0], b = c0[1], c = c0[8], d = c0[9];
          if (!motifTile(a, b, c, d)) continue;
          bool repeats = true;
          for (int dy = 0; dy < 4 && repeats; ++dy)
            for (int dx = 0; dx < 4 && repeats; ++dx)
              repeats = c0[dy * 8 + dx] == ((dy & 1) ? ((dx & 1) ? d : c) : ((dx & 1) ? b : a));
          if (!repeats) continue;
          for (int dy = 0; dy < 4; ++dy)
            for (int dx = 0; dx < 4; ++dx) work.marks[(ty + dy) * 8 + tx + dx] = 1;
          marked = true;
        }
      }
      s.seedRecordKeys.push_back(key);
      // A record without marks can add nothing, but it still takes its key.
      if (!marked) {
        s.seedRecordOf[key] = -2;
        continue;
      }
      if (records == s.seedRecords.size()) s.seedRecords.emplace_back();
      work.pixels = pixels;
      s.seedRecords[records] = work;
      s.seedRecordOf[key] = int32_t(records++);
    }
  }
  if (records == 0) return;
  // 3. Every frame pixel that shows its pattern's resolved colour and index
  // takes the record's mark there.
  for (size_t i = 0; i < n; ++i) {
    const uint32_t id = patternKeys[i] & 0xFFFFu;
    if (id == 0) continue;
    const uint32_t r = richMetadata[i];
    const int32_t rec = s.seedRecordOf[(((r >> 8) & 3u) << 16) | id];
    if (rec < 0) continue;
    const ZozureDidaruArtworkMaskScratch::SeedRecord& sr = s.seedRecords[size_t(rec)];
    const uint32_t column = (r >> 16) & 15u, row = (r >> 20) & 15u;
    if (column > 7) continue;
    const uint32_t k = row * 8 + column;
    if (k >= uint32_t(sr.pixels)) continue;
    if (sr.colors[k] == color[i] && sr.nibbles[k] == ((r >> 12) & 15u) && sr.marks[k]) out[i] = 1;
  }
}

// The level of one 8-bit channel on the 3-bit grid: c x 7 / 255 rounded.
constexpr int channelLevel(uint32_t c) {
  return int(((7u * c + 127u) * 4113u) >> 20);
}

// Each channel's level, or -1 when the channel lies more than 1 off it.
struct ChannelLevels {
  int8_t level[256];
  constexpr ChannelLevels() : level() {
    for (int c = 0; c < 256; ++c) {
      const int q = channelLevel(uint32_t(c));
      const int value = (255 * q + 3) / 7;
      level[c] = int8_t((c - value > 1 || value - c > 1) ? -1 : q);
    }
  }
};
constexpr ChannelLevels kChannelLevels;

inline int32_t levelWord(uint32_t rgb) {
  const int low = kChannelLevels.level[rgb & 0xFFu], middle = kChannelLevels.level[(rgb >> 8) & 0xFFu],
            high = kChannelLevels.level[(rgb >> 16) & 0xFFu];
  if ((low | middle | high) < 0) return -1;
  return int32_t(low | (middle << 8) | (high << 16));
}

// The 9 significant bits of a level word (three channels of 3 bits).
inline uint32_t packedLevels(int32_t word) {
  const uint32_t w = uint32_t(word);
  return (w & 7u) | ((w >> 5) & 0x38u) | ((w >> 10) & 0x1C0u);
}

// A centre U at (x, y) and its neighbour V one `step` on that differ, both
// on the level grid: when the line of seven through them alternates U and V
// and their levels lie two apart, the centre is an entry of the pair's
// group, found when the midpoint colour lies within two pixels. The caller
// has checked that the line fits in the frame.
void midpointLine(Scratch& s, const int32_t* levels, int w, int h, int x, int y, ptrdiff_t step, int32_t U,
                  int32_t V) {
  const size_t i = size_t(y) * size_t(w) + size_t(x);
  int32_t M = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int u = (U >> shift) & 0xFF, v = (V >> shift) & 0xFF;
    const int diff = u > v ? u - v : v - u;
    if (((u + v) & 1) || diff > 3) return;
    M |= ((u + v) / 2) << shift;
  }
  for (int k = -3; k <= 3; ++k)
    if (levels[ptrdiff_t(i) + k * step] != ((k & 1) ? V : U)) return;
  bool found = false;
  for (int yy = std::max(0, y - 2); yy <= std::min(h - 1, y + 2) && !found; ++yy)
    for (int xx = std::max(0, x - 2); xx <= std::min(w - 1, x + 2) && !found; ++xx)
      found = levels[size_t(yy) * size_t(w) + size_t(xx)] == M;
  const uint32_t pu = packedLevels(U), pv = packedLevels(V);
  const uint32_t key = (std::max(pu, pv) << 9) | std::min(pu, pv);
  int32_t& group = s.midpointGroupOf[key];
  if (group < 0) {
    group = int32_t(s.midpointGroupKeys.size());
    s.midpointGroupKeys.push_back(key);
    s.midpointGroupFound.push_back(0);
  }
  if (found) s.midpointGroupFound[size_t(group)] = 1;
  s.midpointEntries.push_back({uint32_t(i), uint32_t(group), found});
}

// The centre `row[x]` (U, on the grid) and its neighbour along (dx, dy):
// the quick checks that turn most pairs away, inline in the scan.
template <int dx, int dy>
inline void midpointPair(Scratch& s, const int32_t* levels, const int32_t* row, int w, int h, int x, int y) {
  const ptrdiff_t step = ptrdiff_t(dx) + ptrdiff_t(dy) * ptrdiff_t(w);
  const int32_t U = row[x], V = row[ptrdiff_t(x) + step];
  if (V < 0 || V == U) return;
  // Some channel's two levels an odd step apart: no midpoint.
  if ((U ^ V) & 0x010101) return;
  // The line reads V on both sides of the centre: an edge between two
  // areas (the usual pair) fails here, before the line's full test.
  if (row[ptrdiff_t(x) - step] != V) return;
  midpointLine(s, levels, w, h, x, y, step, U, V);
}

// Lanes whose centre (U) has the same on-grid V != U one `step` before and
// after it, an even number of levels apart in every channel: the pairs that
// could start a line (midpointPair's tests, without the centre's own).
inline Lanes lineCandidates(const int32_t* c, ptrdiff_t step) {
  const Lanes U = load4(c), V = load4(c + step), W = load4(c - step);
  return (V == W) & (V != U) & (V >= 0) & (((U ^ V) & 0x010101) == 0);
}

void midpointMask(Scratch& s, const uint32_t* color, int width, int height) {
  stepRan(Step::Midpoint);
  const int w = width, h = height;
  const size_t n = size_t(w) * size_t(h);
  int32_t* levels = s.paletteLevels.data();
  uint8_t* plane = s.midpointPlane.data();
  uint8_t* work = s.midpointWork.data();
  std::fill_n(plane, n, uint8_t(0));
  std::fill_n(work, n, uint8_t(0));
  // Neighbours mostly share their colour: its level is looked up once a run.
  uint32_t runColor = 0;
  int32_t runLevel = levelWord(0);
  for (size_t i = 0; i < n; ++i) {
    if (color[i] != runColor) {
      runColor = color[i];
      runLevel = levelWord(runColor);
    }
    levels[i] = runLevel;
  }

  // Groups keyed by the unordered level pair: a direct table over the two
  // packed words, reset through the list of keys used.
  if (s.midpointGroupOf.size() != size_t(1) << 18) s.midpointGroupOf.assign(size_t(1) << 18, -1);
  for (uint32_t key : s.midpointGroupKeys) s.midpointGroupOf[key] = -1;
  s.midpointGroupKeys.clear();
  s.midpointGroupFound.clear();
  s.midpointEntries.clear();

  // Every pixel in order, and at each the four directions in their order:
  // across, down and the two diagonals. A line of seven fits across when
  // three pixels lie on either side of x (the columns acrossBegin to
  // acrossEnd) and down when three lines lie on either side of y, so the
  // columns near the edges go only down.
  const int acrossBegin = std::min(3, w), acrossEnd = std::max(acrossBegin, w - 3);
  for (int y = 0; y < h; ++y) {
    const bool down = y >= 3 && y + 3 < h;
    const int32_t* row = levels + size_t(y) * size_t(w);
    auto downOnly = [&](int x0, int x1) {
      if (!down) return;
      for (int x = x0; x < x1; ++x)
        if (row[x] >= 0) midpointPair<0, 1>(s, levels, row, w, h, x, y);
    };
    downOnly(0, acrossBegin);
    int x = acrossBegin;
    // Four centres at a time: most have no direction whose two neighbours
    // agree on another on-grid level, and are passed over together.
    if (down)
      for (; x + 4 <= acrossEnd; x += 4) {
        const int32_t* c = row + x;
        const Lanes any = (load4(c) >= 0) & (lineCandidates(c, 1) | lineCandidates(c, w) |
                                             lineCandidates(c, w + 1) | lineCandidates(c, w - 1));
        if (none(any)) continue;
        for (int k = x; k < x + 4; ++k) {
          if (row[k] < 0) continue;
          midpointPair<1, 0>(s, levels, row, w, h, k, y);
          midpointPair<0, 1>(s, levels, row, w, h, k, y);
          midpointPair<1, 1>(s, levels, row, w, h, k, y);
          midpointPair<-1, 1>(s, levels, row, w, h, k, y);
        }
      }
    for (; x < acrossEnd; ++x) {
      if (row[x] < 0) continue;
      midpointPair<1, 0>(s, levels, row, w, h, x, y);
      if (!down) continue;
      midpointPair<0, 1>(s, levels, row, w, h, x, y);
      midpointPair<1, 1>(s, levels, row, w, h, x, y);
      midpointPair<-1, 1>(s, levels, row, w, h, x, y);
    }
    downOnly(acrossEnd, w);
  }

  const size_t groups = s.midpointGroupKeys.size();
  if (groups == 0) return;
  // Entries bucketed by group, keeping their order.
  s.midpointGroupStart.assign(groups + 1, 0);
  for (const auto& e : s.midpointEntries) ++s.midpointGroupStart[e.group + 1];
  for (size_t g = 0; g < groups; ++g) s.midpointGroupStart[g + 1] += s.midpointGroupStart[g];
  s.midpointSorted.resize(s.midpointEntries.size());
  {
    s.midpointFrontier.assign(s.midpointGroupStart.begin(), s.midpointGroupStart.end() - 1);
    for (uint32_t k = 0; k < s.midpointEntries.size(); ++k)
      s.midpointSorted[s.midpointFrontier[s.midpointEntries[k].group]++] = k;
  }
  for (size_t g = 0; g < groups; ++g) {
    if (!s.midpointGroupFound[g]) continue;
    const uint32_t* begin = s.midpointSorted.data() + s.midpointGroupStart[g];
    const uint32_t* end = s.midpointSorted.data() + s.midpointGroupStart[g + 1];
    for (const uint32_t* e = begin; e != end; ++e) work[s.midpointEntries[*e].position] = 1;
    s.midpointFrontier.clear();
    for (const uint32_t* e = begin; e != end; ++e) {
      const auto& entry = s.midpointEntries[*e];
      if (!entry.found || !work[entry.position]) continue;
      work[entry.position] = 0;
      plane[entry.position] = 1;
      s.midpointFrontier.push_back(entry.position);
    }
    for (int step = 0; step < 16 && !s.midpointFrontier.empty(); ++step) {
      s.midpointNext.clear();
      for (uint32_t pos : s.midpointFrontier) {
        const int px = int(pos % uint32_t(w)), py = int(pos / uint32_t(w));
        for (int yy = std::max(0, py - 2); yy <= std::min(h - 1, py + 2); ++yy)
          for (int xx = std::max(0, px - 2); xx <= std::min(w - 1, px + 2); ++xx) {
            const size_t j = size_t(yy) * size_t(w) + size_t(xx);
            if (!work[j]) continue;
            work[j] = 0;
            plane[j] = 1;
            s.midpointNext.push_back(uint32_t(j));
          }
      }
      std::swap(s.midpointFrontier, s.midpointNext);
    }
    for (const uint32_t* e = begin; e != end; ++e) work[s.midpointEntries[*e].position] = 0;
  }
}

// One pass of axis support: lines i (M of them) along positions j (N each);
// `line(i)` is line i's colours and `cover(i0, i1, j0, j1)` adds a window.
// A window of lines H..H+3v-1 over positions j..j+2 is covered when no
// position changes from line to line v earlier in its last 2v lines, some
// position j+1 or j+2 differs from its left neighbour and some position
// differs from the line above below its first line. Each test only asks
// whether a change lies at or after a line, so one streaming sweep that
// keeps, per position, the last line where each kind of change was seen
// answers every window ending at the current line without any table.
constexpr int kPeriods[] = {2, 3, 4, 6, 8};
constexpr int kPeriodCount = 5;
// Rows of the sweep's record: inner and outer changes, then one a period.
constexpr int kLastChangeRows = 2 + kPeriodCount;

template <class Line, class Cover>
void axisPass(Scratch& s, int N, int M, Line line, Cover cover) {
  if (N < 3 || M < 3 * kPeriods[0]) return;
  int32_t* lastInner = s.axisLastChange.data();
  int32_t* lastOuter = lastInner + N;
  int32_t* lastPeriod = lastOuter + N;
  std::fill_n(lastInner, size_t(kLastChangeRows) * size_t(N), -1);
  for (int i = 0; i < M; ++i) {
    const uint32_t* c = line(i);
    for (int j = 1; j < N; ++j)
      if (c[j] != c[j - 1]) lastInner[j] = i;
    if (i >= 1) {
      const uint32_t* up = line(i - 1);
      for (int j = 0; j < N; ++j)
        if (c[j] != up[j]) lastOuter[j] = i;
    }
    for (int k = 0; k < kPeriodCount; ++k) {
      const int v = kPeriods[k];
      if (i < v) break;
      const uint32_t* back = line(i - v);
      int32_t* lp = lastPeriod + size_t(k) * size_t(N);
      for (int j = 0; j < N; ++j)
        if (c[j] != back[j]) lp[j] = i;
    }
    for (int k = 0; k < kPeriodCount; ++k) {
      const int v = kPeriods[k];
      const int H = i - 3 * v + 1;
      if (H < 0) break;
      const int32_t* lp = lastPeriod + size_t(k) * size_t(N);
      // Windows j0..j0+3 at a time: where none is periodic (the usual
      // case) they are passed over together. Covered windows next to each
      // other go to the cover as one run: only the cover's sign is read.
      int runBegin = 0, runEnd = -2;
      for (int j0 = 0; j0 + 3 <= N; j0 += 4) {
        if (j0 + 6 <= N) {
          const Lanes changed = maxLanes(maxLanes(load4(lp + j0), load4(lp + j0 + 1)), load4(lp + j0 + 2));
          if (all(changed >= H + v)) continue;
        }
        for (int j = j0; j < j0 + 4 && j + 3 <= N; ++j) {
          if (std::max({lp[j], lp[j + 1], lp[j + 2]}) >= H + v) continue;
          if (std::max(lastInner[j + 1], lastInner[j + 2]) < H) continue;
          if (std::max({lastOuter[j], lastOuter[j + 1], lastOuter[j + 2]}) <= H) continue;
          if (j != runEnd + 1) {
            if (runEnd >= 0) cover(H, i, runBegin, runEnd + 2);
            runBegin = j;
          }
          runEnd = j;
        }
      }
      if (runEnd >= 0) cover(H, i, runBegin, runEnd + 2);
    }
  }
}

void axisSupport(Scratch& s, int width, int height) {
  stepRan(Step::AxisSupport);
  const int w = width, h = height;
  const uint32_t* color = s.color.data();
  int32_t* cover = s.axisCover.data();
  const size_t cs = size_t(w) + 1;
  std::fill_n(cover, cs * (size_t(h) + 1), 0);
  auto add = [&](int x0, int x1, int y0, int y1) {
    cover[size_t(y0) * cs + size_t(x0)] += 1;
    cover[size_t(y0) * cs + size_t(x1 + 1)] -= 1;
    cover[size_t(y1 + 1) * cs + size_t(x0)] -= 1;
    cover[size_t(y1 + 1) * cs + size_t(x1 + 1)] += 1;
  };
  // Rows: lines run along x.
  axisPass(
      s, w, h, [&](int i) { return color + size_t(i) * size_t(w); },
      [&](int i0, int i1, int j0, int j1) { add(j0, j1, i0, i1); });
  // Columns: the same on the transposed frame.
  uint32_t* transposed = s.transposedColor.data();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      transposed[size_t(x) * size_t(h) + size_t(y)] = color[size_t(y) * size_t(w) + size_t(x)];
  axisPass(
      s, h, w, [&](int i) { return static_cast<const uint32_t*>(transposed + size_t(i) * size_t(h)); },
      [&](int i0, int i1, int j0, int j1) { add(i0, i1, j0, j1); });
  uint8_t* plane = s.axisPlane.data();
  // Running sums in place: each row accumulates along x, then adds the row above.
  for (int y = 0; y < h; ++y) {
    int32_t* row = cover + size_t(y) * cs;
    int32_t acc = 0;
    for (int x = 0; x <= w; ++x) {
      acc += row[x];
      row[x] = acc + (y > 0 ? (row - cs)[x] : 0);
    }
    for (int x = 0; x < w; ++x) plane[size_t(y) * size_t(w) + size_t(x)] = row[x] > 0 ? 1 : 0;
  }
}

// Each pass marks the unmarked axis pixels within two pixels of a pixel
// marked when the pass began. A pixel marked before the previous pass would
// have marked its neighbours then, so only the previous pass's new marks
// (at first, every mark) can add any: the passes walk those lists instead
// of scanning the frame.
void grow(Scratch& s, int width, int height, std::vector<uint8_t>& mask) {
  stepRan(Step::Growth);
  const int w = width, h = height;
  const size_t n = size_t(w) * size_t(h);
  const uint8_t* axis = s.axisPlane.data();
  uint8_t* m = mask.data();
  // The midpoint step is done with its lists by now.
  std::vector<uint32_t>& frontier = s.midpointFrontier;
  std::vector<uint32_t>& next = s.midpointNext;
  frontier.clear();
  for (size_t i = 0; i < n; ++i)
    if (m[i]) frontier.push_back(uint32_t(i));
  // The first five of eight bytes, in memory order.
  static const uint64_t kFiveBytes = [] {
    const uint8_t bytes[8] = {1, 1, 1, 1, 1, 0, 0, 0};
    uint64_t v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }();
  for (int pass = 0; pass < 32 && !frontier.empty(); ++pass) {
    next.clear();
    for (uint32_t pos : frontier) {
      const int px = int(pos % uint32_t(w)), py = int(pos / uint32_t(w));
      const int x0 = std::max(0, px - 2), x1 = std::min(w - 1, px + 2);
      for (int yy = std::max(0, py - 2); yy <= std::min(h - 1, py + 2); ++yy) {
        const size_t base = size_t(yy) * size_t(w);
        // Inside a grown area most rows of the window have nothing left to
        // mark: their five bytes (both planes hold 0 or 1) are tested at once.
        const size_t first = base + size_t(x0);
        if (x1 - x0 == 4 && first + 8 <= n) {
          uint64_t a, marked;
          std::memcpy(&a, axis + first, sizeof a);
          std::memcpy(&marked, m + first, sizeof marked);
          if ((a & ~marked & kFiveBytes) == 0) continue;
        }
        for (int xx = x0; xx <= x1; ++xx) {
          const size_t j = base + size_t(xx);
          if (m[j] || !axis[j]) continue;
          m[j] = 1;
          next.push_back(uint32_t(j));
        }
      }
    }
    std::swap(frontier, next);
  }
}

bool cacheHits(const Scratch& s, const uint32_t* color, const uint32_t* rich, const uint32_t* keys,
               std::span<const VDPPatternSnapshot> snapshots, uint32_t overflow, int width, int height) {
  const size_t n = size_t(width) * size_t(height);
  if (s.width == 0 || s.width != width || s.height != height || s.snapshotOverflow != overflow) return false;
  if (s.mask.size() != n || s.color.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (s.color[i] != (color[i] & 0xFFFFFFu)) return false;
  auto samePlane = [n](const std::vector<uint32_t>& cached, const uint32_t* plane) {
    if (!plane) return cached.empty();
    return cached.size() == n && std::memcmp(cached.data(), plane, n * sizeof(uint32_t)) == 0;
  };
  if (!samePlane(s.richMetadata, rich) || !samePlane(s.patternKeys, keys)) return false;
  if (s.patternSnapshots.size() != snapshots.size()) return false;
  for (size_t k = 0; k < snapshots.size(); ++k) {
    const VDPPatternSnapshot &a = s.patternSnapshots[k], &b = snapshots[k];
    if (a.identity != b.identity || a.height != b.height || std::memcmp(a.data, b.data, sizeof a.data) != 0)
      return false;
  }
  return true;
}

// Waits for both workers however the threaded section is left, so no task
// outlives its step or the planes the step refers to. Leaving by an
// exception drops what the workers threw: the first exception wins.
struct WaitForWorkers {
  Scratch::Workers& workers;
  ~WaitForWorkers() {
    workers.worker[0].wait();
    workers.worker[1].wait();
  }
};

}  // namespace

void zozureDidaruArtworkMask(const uint32_t* color, const uint32_t* richMetadata, const uint32_t* patternKeys,
                             std::span<const VDPPatternSnapshot> snapshots, uint32_t snapshotOverflow,
                             int width, int height, std::vector<uint8_t>& mask,
                             ZozureDidaruArtworkMaskScratch* scratch) {
  if (!color || width < 1 || height < 1) return;
  const size_t n = size_t(width) * size_t(height);
  if (scratch &&
      cacheHits(*scratch, color, richMetadata, patternKeys, snapshots, snapshotOverflow, width, height)) {
    mask.assign(scratch->mask.begin(), scratch->mask.end());
    return;
  }
  std::unique_ptr<Scratch> temporary;
  if (!scratch) temporary = std::make_unique<Scratch>();
  Scratch& s = scratch ? *scratch : *temporary;
  s.width = 0;
  const size_t sums = (size_t(width) + 1) * (size_t(height) + 1);
  s.color.resize(n);
  s.paletteLevels.resize(n);
  s.midpointPlane.resize(n);
  s.midpointWork.resize(n);
  s.axisPlane.resize(n);
  s.axisCover.resize(sums);
  s.axisLastChange.resize(size_t(kLastChangeRows) * size_t(std::max(width, height)));
  s.transposedColor.resize(n);
  {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const Colors c = load4(color + i) & 0xFFFFFFu;
      std::memcpy(s.color.data() + i, &c, sizeof c);
    }
    for (; i < n; ++i) s.color[i] = color[i] & 0xFFFFFFu;
  }
  mask.assign(n, 0);
  const uint32_t* c = s.color.data();

  bool threaded = scratch && n > 71679 && !s.threadingDisabled && threadsAvailable();
  if (threaded && !s.workers) {
    try {
      s.workers = std::make_unique<Scratch::Workers>();
    } catch (const std::system_error&) {
      // No threads on this machine now: the mask runs on the calling thread
      // from here on.
      s.threadingDisabled = true;
      threaded = false;
    }
  }

  bool axisDone = false;
  if (!threaded) {
    motif(c, width, height, mask);
    if (snapshotOverflow == 0)
      snapshotSeeds(s, c, richMetadata, patternKeys, snapshots, width, height, mask.data());
    midpointMask(s, c, width, height);
  } else {
    const bool previousMarks = anySet(s.mask, s.mask.size());
    s.workerSeeds.assign(n, 0);
    auto seeds = [&s, c, richMetadata, patternKeys, snapshots, width, height] {
      snapshotSeeds(s, c, richMetadata, patternKeys, snapshots, width, height, s.workerSeeds.data());
    };
    auto axis = [&s, width, height] { axisSupport(s, width, height); };
    std::exception_ptr seedsFailure, axisFailure;
    {
      WaitForWorkers guard{*s.workers};
      if (snapshotOverflow == 0) s.workers->worker[0].post(seeds);
      if (previousMarks) {
        s.workers->worker[1].post(axis);
        axisDone = true;
      }
      motif(c, width, height, mask);
      midpointMask(s, c, width, height);
      seedsFailure = s.workers->worker[0].wait();
      axisFailure = s.workers->worker[1].wait();
    }
    if (seedsFailure) std::rethrow_exception(seedsFailure);
    if (axisFailure) std::rethrow_exception(axisFailure);
    if (anySet(s.workerSeeds, n))
      for (size_t i = 0; i < n; ++i) mask[i] |= s.workerSeeds[i];
  }

  if (anySet(mask, n) || anySet(s.midpointPlane, n)) {
    if (!axisDone) axisSupport(s, width, height);
    grow(s, width, height, mask);
    for (size_t i = 0; i < n; ++i) mask[i] |= s.midpointPlane[i];
  }

  if (!scratch) return;
  if (richMetadata)
    s.richMetadata.assign(richMetadata, richMetadata + n);
  else
    s.richMetadata.clear();
  if (patternKeys)
    s.patternKeys.assign(patternKeys, patternKeys + n);
  else
    s.patternKeys.clear();
  s.patternSnapshots.assign(snapshots.begin(), snapshots.end());
  s.mask.assign(mask.begin(), mask.end());
  s.height = height;
  s.snapshotOverflow = snapshotOverflow;
  s.width = width;
}
