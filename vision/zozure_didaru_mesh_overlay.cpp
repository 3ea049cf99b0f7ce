#include "vision/zozure_didaru_mesh_overlay.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <tuple>

namespace {

using Work = ZozureDidaruMeshOverlay::Work;

// The four orthogonal offsets, in the order every scan of them follows.
constexpr int kCardinal[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
constexpr int kDiagonal[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
constexpr int kNone = -1;

// Rich-word fields (the VDP's metadata word).
constexpr uint32_t kBackdropFlag = 0x8u;
constexpr uint32_t k32xFlag = 0x400u;

// Source OR priority << 2 OR palette << 3.
inline int classOf(uint32_t word) {
  return int((word & 7u) | ((word >> 5) & 0x18u));
}
inline bool spriteClass(int c) {
  return (c & 3) == 3;
}
inline int classRank(int c) {
  const int source = c & 3;
  return source == 0 ? 0 : source + ((c & 4) ? 3 : 0);
}
inline int depthRank(uint32_t word) {
  if (word == 0 || (word & (k32xFlag | kBackdropFlag))) return 0;
  return classRank(int(word & 7u));
}
// A VDP sprite word with neither backdrop nor 32X flag.
inline bool plainSprite(uint32_t word) {
  return (word & 0x40Bu) == 3u;
}
inline uint32_t rgb(uint32_t c) {
  return c & 0xFFFFFFu;
}

// Four words, for tests of four pixels at once.
typedef uint32_t Words __attribute__((vector_size(16)));
inline Words load4(const uint32_t* p) {
  Words v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// Whether no lane of a comparison holds (its lanes are 0 or all ones),
// read as two 64-bit halves.
inline bool none(Words v) {
  uint64_t half[2];
  std::memcpy(half, &v, sizeof half);
  return (half[0] | half[1]) == 0;
}

// Two offsets from a centre lie on one straight line through it.
inline bool collinear(int ax, int ay, int bx, int by) {
  return ax * by - ay * bx == 0;
}

struct Frame {
  int w = 0, h = 0;
  size_t n = 0;
  const ZozureDidaruMeshOverlayInput* in = nullptr;
  const int8_t* X = nullptr;
  const int8_t* Y = nullptr;

  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  size_t at(int x, int y) const { return size_t(y) * size_t(w) + size_t(x); }
  uint32_t color(size_t i) const { return rgb(in->color[i]); }

  // A sprite class c is supported at q when q's front is a lower VDP layer
  // and what lies under it is no sprite: the sprite's gaps show background.
  bool supports(size_t q, int c) const {
    if (!spriteClass(c)) return false;
    const uint32_t r = in->richMetadata[q];
    if (r == 0 || (r & k32xFlag) || (r & 3u) == 3u) return false;
    if (depthRank(r) >= classRank(c)) return false;
    return !plainSprite(in->underlayMetadata[q]);
  }
  bool candidateOrSupport(size_t q, int c) const { return Y[q] == c || supports(q, c); }
  int supportCount(int x, int y, int c) const {
    int count = 0;
    for (const auto& d : kCardinal) {
      const int nx = x + d[0], ny = y + d[1];
      if (!inside(nx, ny) || candidateOrSupport(at(nx, ny), c)) ++count;
    }
    return count;
  }
};

// Whether a class plane's row holds no class, eight pixels at a time.
bool noClass(const int8_t* row, int w) {
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    uint64_t eight;
    std::memcpy(&eight, row + x, 8);
    if (eight != ~uint64_t(0)) return false;
  }
  for (; x < w; ++x)
    if (row[x] != kNone) return false;
  return true;
}

// Step 2: pixels of a front class whose four neighbours are gaps of that
// class (transparent candidates or supporting background).
bool consistency(const Frame& f, Work& k, bool& longRun) {
  static_assert(kNone == -1, "noClass reads a row of kNone as all ones");
  const int w = f.w, h = f.h;
  k.runClass.assign(size_t(w), int8_t(kNone));
  k.runLength.assign(size_t(w), 0);
  k.consistent.assign(f.n, int8_t(kNone));
  bool any = false;
  // Most rows hold no front class: such a row only ends every column's run.
  bool runsEnded = true;
  for (int y = 0; y < h; ++y) {
    if (noClass(f.X + f.at(0, y), w)) {
      if (!runsEnded) {
        std::fill(k.runClass.begin(), k.runClass.end(), int8_t(kNone));
        std::fill(k.runLength.begin(), k.runLength.end(), 0);
        runsEnded = true;
      }
      continue;
    }
    runsEnded = false;
    for (int x = 0; x < w; ++x) {
      const size_t i = f.at(x, y);
      const int c = f.X[i];
      if (c == kNone) {
        k.runClass[size_t(x)] = kNone;
        k.runLength[size_t(x)] = 0;
        continue;
      }
      if ((x > 0 && !f.candidateOrSupport(i - 1, c)) || (x + 1 < w && !f.candidateOrSupport(i + 1, c))) {
        k.runClass[size_t(x)] = kNone;
        k.runLength[size_t(x)] = 0;
        continue;
      }
      if (k.runClass[size_t(x)] == c) {
        ++k.runLength[size_t(x)];
      } else {
        k.runClass[size_t(x)] = int8_t(c);
        k.runLength[size_t(x)] = 1;
      }
      if (k.runLength[size_t(x)] > 15) longRun = true;
      if ((y > 0 && !f.candidateOrSupport(i - size_t(w), c)) ||
          (y + 1 < h && !f.candidateOrSupport(i + size_t(w), c)))
        continue;
      k.consistent[i] = int8_t(c);
      any = true;
    }
  }
  return any;
}

// Step 3: a consistent pixel with partners of its class off one line
// through it, on the diagonals or two steps away.
bool latticeTest(const Frame& f, Work& k) {
  const int w = f.w, h = f.h;
  const int8_t* C1 = k.consistent.data();
  k.lattice.assign(f.n, int8_t(kNone));
  // C1 inside a border of two "none" pixels, so that the 5 x 5 reads need
  // no bounds check.
  const int pw = w + 4;
  k.padded.assign(size_t(pw) * size_t(h + 4), int8_t(kNone));
  for (int y = 0; y < h; ++y)
    std::memcpy(&k.padded[size_t(y + 2) * size_t(pw) + 2], C1 + f.at(0, y), size_t(w));
  const int8_t* P = k.padded.data();
  bool any = false;
  for (int y = 0; y < h; ++y) {
    const int8_t* centre = P + size_t(y + 2) * size_t(pw) + 2;
    for (int x = 0; x < w; ++x) {
      auto c1 = [&](int dx, int dy) { return int(centre[std::ptrdiff_t(x + dx) + std::ptrdiff_t(dy) * pw]); };
      const int c = C1[f.at(x, y)];
      if (c == kNone) continue;
      int count = 0, fx = 0, fy = 0;
      bool spread = false;
      for (int dy = -2; dy <= 2 && !spread; ++dy)
        for (int dx = -2; dx <= 2 && !spread; ++dx) {
          if ((dx == 0 && dy == 0) || c1(dx, dy) != c) continue;
          if (count++ == 0) {
            fx = dx;
            fy = dy;
          } else if (!collinear(fx, fy, dx, dy)) {
            spread = true;
          }
        }
      if (!spread) continue;
      const bool diagonals = (c1(-1, -1) == c || c1(1, 1) == c) && (c1(1, -1) == c || c1(-1, 1) == c);
      const bool twoAway = c1(-2, 0) == c || c1(2, 0) == c || c1(0, -2) == c || c1(0, 2) == c;
      if (!diagonals && !twoAway) continue;
      k.lattice[f.at(x, y)] = int8_t(c);
      any = true;
    }
  }
  return any;
}

int findRoot(std::vector<int32_t>& parent, int32_t a) {
  while (parent[size_t(a)] != a) {
    parent[size_t(a)] = parent[size_t(parent[size_t(a)])];
    a = parent[size_t(a)];
  }
  return a;
}

// Steps 4 to 7: lattice pixels grouped into components, extended along the
// lattice, and accepted by size, diagonals or hidden lattice positions.
// Writes M; returns whether it holds a pixel.
bool acceptComponents(const Frame& f, Work& k) {
  const int w = f.w, h = f.h;
  const int8_t* C2 = k.lattice.data();
  k.component.assign(f.n, -1);
  int32_t* component = k.component.data();
  k.componentPixels.clear();
  int32_t components = 0;
  // 4. Components, seeded row-major and grown breadth-first within 5 x 5.
  // `open` marks lattice pixels not yet in a component, a byte each so that
  // a row of the window is tested with two loads: inside a mesh nearly every
  // row is taken already and passed over at once.
  k.open.resize(f.n);
  uint8_t* open = k.open.data();
  for (size_t i = 0; i < f.n; ++i) open[i] = C2[i] != kNone;
  for (size_t seed = 0; seed < f.n; ++seed) {
    if (!open[seed]) continue;
    const int32_t id = components++;
    component[seed] = id;
    open[seed] = 0;
    size_t head = k.componentPixels.size();
    k.componentPixels.push_back(uint32_t(seed));
    while (head < k.componentPixels.size()) {
      const size_t p = k.componentPixels[head++];
      const int px = int(p % size_t(w)), py = int(p / size_t(w));
      const int qx0 = std::max(0, px - 2), qx1 = std::min(w - 1, px + 2);
      const bool wholeRows = qx1 - qx0 == 4;
      for (int qy = std::max(0, py - 2); qy <= std::min(h - 1, py + 2); ++qy) {
        const size_t row = f.at(0, qy);
        if (wholeRows) {
          uint32_t four;
          std::memcpy(&four, open + row + size_t(qx0), 4);
          if (!(four | open[row + size_t(qx0) + 4])) continue;
        }
        for (int qx = qx0; qx <= qx1; ++qx) {
          const size_t q = row + size_t(qx);
          if (!open[q]) continue;
          if (C2[q] == C2[p] || ((C2[q] & 7) == (C2[p] & 7) && f.color(q) == f.color(p))) {
            component[q] = id;
            open[q] = 0;
            k.componentPixels.push_back(uint32_t(q));
          }
        }
      }
    }
  }
  k.parent.resize(size_t(components));
  for (int32_t c = 0; c < components; ++c) k.parent[size_t(c)] = c;

  // 5. Extension along the lattice, last in first out.
  k.eligible.assign(f.n, 0);
  k.ownSupport.assign(f.n, -1);
  k.added.clear();
  // The windows of neighbouring pixels overlap, so each pixel's count of
  // its own class is worked out once.
  auto ownSupport = [&](int x, int y) {
    int8_t& count = k.ownSupport[f.at(x, y)];
    if (count < 0) count = int8_t(f.supportCount(x, y, f.X[f.at(x, y)]));
    return int(count);
  };
  auto eligible = [&](int qx, int qy) {
    const size_t q = f.at(qx, qy);
    if (k.eligible[q] == 0) {
      const int c = f.X[q];
      bool ok = ownSupport(qx, qy) >= 3;
      if (ok) {
        int count = 0, fx = 0, fy = 0;
        ok = false;
        // The window clipped to the frame, visited in the same order.
        const int dx0 = std::max(-3, -qx), dx1 = std::min(3, w - 1 - qx);
        const int dy0 = std::max(-3, -qy), dy1 = std::min(3, h - 1 - qy);
        for (int dy = dy0; dy <= dy1 && !ok; ++dy) {
          const int8_t* row = f.X + f.at(qx, qy + dy);
          for (int dx = dx0; dx <= dx1 && !ok; ++dx) {
            if (row[dx] != c || (dx == 0 && dy == 0)) continue;
            if (ownSupport(qx + dx, qy + dy) < 2) continue;
            if (count++ == 0) {
              fx = dx;
              fy = dy;
            } else if (!collinear(fx, fy, dx, dy)) {
              ok = true;
            }
          }
        }
      }
      k.eligible[q] = ok ? 1 : 2;
    }
    return k.eligible[q] == 1;
  };
  k.queue.assign(k.componentPixels.begin(), k.componentPixels.end());
  while (!k.queue.empty()) {
    const size_t p = k.queue.back();
    k.queue.pop_back();
    const int px = int(p % size_t(w)), py = int(p / size_t(w));
    const int kc = f.X[p];
    const uint32_t pc = f.color(p);
    const int32_t cp = k.component[p];
    // Offsets of even sum within 3, clipped to the frame, in scan order.
    const int dy0 = std::max(-3, -py), dy1 = std::min(3, h - 1 - py);
    const int dxMin = std::max(-3, -px), dxMax = std::min(3, w - 1 - px);
    const bool wholeRows = dxMin == -3 && dxMax == 3;
    for (int dy = dy0; dy <= dy1; ++dy) {
      const int qy = py + dy;
      const size_t row = f.at(px, qy);
      // A row whose offsets all hold p's component changes nothing: inside
      // a mesh that is nearly every row, passed over at once.
      if (wholeRows) {
        const int32_t* c = component + std::ptrdiff_t(row) - 3;
        const uint32_t others =
            (dy & 1) ? uint32_t(c[0] ^ cp) | uint32_t(c[2] ^ cp) | uint32_t(c[4] ^ cp) | uint32_t(c[6] ^ cp)
                     : uint32_t(c[1] ^ cp) | uint32_t(c[3] ^ cp) | uint32_t(c[5] ^ cp);
        if (!others) continue;
      }
      for (int dx = dxMin + ((dxMin + dy) & 1); dx <= dxMax; dx += 2) {
        const size_t q = size_t(std::ptrdiff_t(row) + dx);
        // A pixel of p's own component (p itself too) changes nothing, so
        // it is passed over before its eligibility is worked out.
        const int32_t cq = component[q];
        if (cq == cp || f.X[q] != kc || f.color(q) != pc || !eligible(px + dx, qy)) continue;
        if (cq < 0) {
          k.component[q] = cp;
          k.added.push_back(uint32_t(q));
          k.queue.push_back(uint32_t(q));
        } else {
          const int a = findRoot(k.parent, cp), b = findRoot(k.parent, cq);
          if (a != b) k.parent[size_t(std::max(a, b))] = std::min(a, b);
        }
      }
    }
  }

  // 6. Statistics per root.
  const size_t roots = size_t(components);
  k.rootSize.assign(roots, 0);
  k.rootDiagonals.assign(roots, 0);
  k.rootHidden.assign(roots, 0);
  k.rootBorder.assign(roots, 0);
  k.componentDiagonals.assign(roots, 0);
  auto onEdge = [&](int x, int y) { return x == 0 || y == 0 || x == w - 1 || y == h - 1; };
  for (uint32_t p : k.componentPixels) {
    const int px = int(p % uint32_t(w)), py = int(p / uint32_t(w));
    const int root = findRoot(k.parent, k.component[p]);
    ++k.rootSize[size_t(root)];
    if (onEdge(px, py)) k.rootBorder[size_t(root)] = 1;
    bool diagonal = true;
    for (const auto& d : kDiagonal) {
      const int qx = px + d[0], qy = py + d[1];
      if (!f.inside(qx, qy) || C2[f.at(qx, qy)] != C2[p]) diagonal = false;
    }
    if (diagonal) ++k.componentDiagonals[size_t(k.component[p])];
  }
  for (uint32_t p : k.added) ++k.rootSize[size_t(findRoot(k.parent, k.component[p]))];
  for (int32_t c = 0; c < components; ++c) {
    int32_t& best = k.rootDiagonals[size_t(findRoot(k.parent, c))];
    best = std::max(best, k.componentDiagonals[size_t(c)]);
  }
  // Hidden lattice positions: the mesh continues under a higher layer,
  // visible only in the underlay planes. Pixels are bucketed by root so each
  // (root, position) pair counts once through a stamp per position.
  k.hiddenStart.assign(roots + 1, 0);
  k.hiddenOrder.clear();
  auto hiddenSource = [&](uint32_t p) { return !onEdge(int(p % uint32_t(w)), int(p / uint32_t(w))); };
  for (uint32_t p : k.componentPixels)
    if (hiddenSource(p)) ++k.hiddenStart[size_t(findRoot(k.parent, k.component[p])) + 1];
  for (uint32_t p : k.added)
    if (hiddenSource(p)) ++k.hiddenStart[size_t(findRoot(k.parent, k.component[p])) + 1];
  for (size_t r = 0; r < roots; ++r) k.hiddenStart[r + 1] += k.hiddenStart[r];
  k.hiddenOrder.resize(k.hiddenStart[roots]);
  {
    k.queue.assign(k.hiddenStart.begin(), k.hiddenStart.end() - 1);  // fill cursors
    // Component pixels carry their lattice class, added ones their front
    // class (bit 31 marks an added pixel).
    for (uint32_t p : k.componentPixels)
      if (hiddenSource(p)) k.hiddenOrder[k.queue[size_t(findRoot(k.parent, k.component[p]))]++] = p;
    for (uint32_t p : k.added)
      if (hiddenSource(p))
        k.hiddenOrder[k.queue[size_t(findRoot(k.parent, k.component[p]))]++] = p | 0x80000000u;
  }
  const uint32_t* underMeta = f.in->underlayMetadata;
  const uint32_t* underColor = f.in->underlayColor;
  auto showsMesh = [&](size_t n, int c, uint32_t col) {
    const uint32_t u = underMeta[n];
    if (u != 0 && !(u & (k32xFlag | kBackdropFlag)) && classOf(u) == c && rgb(underColor[n]) == col)
      return true;
    return f.X[n] == c && f.color(n) == col;
  };
  // What a position needs of its own planes to be hidden: a front word of a
  // VDP layer over an underlay word of the mesh's layer. Each pixel's front
  // rank and underlay class, 0 when it can never be one.
  k.hiddenKey.resize(f.n);
  // The classes any position could hide, one bit each: a pixel of another
  // class has no hidden position to count.
  uint32_t hideableClasses = 0;
  for (size_t q = 0; q < f.n; ++q) {
    const uint32_t front = f.in->richMetadata[q];
    const uint32_t u = underMeta[q];
    const bool can = !(front & (k32xFlag | kBackdropFlag)) && (front & 3u) != 0 && u != 0 &&
                     !(u & (k32xFlag | kBackdropFlag));
    k.hiddenKey[q] = can ? uint8_t((depthRank(front) << 5) | classOf(u)) : 0;
    if (can) hideableClasses |= uint32_t(1) << classOf(u);
  }
  if (hideableClasses) k.hiddenStamp.assign(f.n, -1);
  for (size_t r = 0; r < roots && hideableClasses; ++r) {
    for (uint32_t e = k.hiddenStart[r]; e < k.hiddenStart[r + 1]; ++e) {
      const uint32_t tagged = k.hiddenOrder[e];
      const size_t p = tagged & 0x7FFFFFFFu;
      const int c = (tagged & 0x80000000u) ? f.X[p] : C2[p];
      if (!(hideableClasses & (uint32_t(1) << c))) continue;
      const uint32_t col = f.color(p);
      const int px = int(p % size_t(w)), py = int(p / size_t(w));
      const int dy0 = std::max(-2, -py), dy1 = std::min(2, h - 1 - py);
      const int dxMin = std::max(-2, -px), dxMax = std::min(2, w - 1 - px);
      for (int dy = dy0; dy <= dy1; ++dy)
        for (int dx = dxMin + ((dxMin + dy) & 1); dx <= dxMax; dx += 2) {
          const int qx = px + dx, qy = py + dy;
          const size_t q = f.at(qx, qy);
          const int key = k.hiddenKey[q];
          if ((key & 31) != c || (key >> 5) <= classRank(c) || k.hiddenStamp[q] == int32_t(r) ||
              rgb(underColor[q]) != col)
            continue;
          bool neighbourShows = false;
          for (const auto& d : kCardinal) {
            const int nx = qx + d[0], ny = qy + d[1];
            if (f.inside(nx, ny) && showsMesh(f.at(nx, ny), c, col)) neighbourShows = true;
          }
          if (neighbourShows) continue;
          k.hiddenStamp[q] = int32_t(r);
          ++k.rootHidden[r];
        }
    }
  }

  // 7. Acceptance.
  k.mesh.assign(f.n, int8_t(kNone));
  bool any = false;
  auto accepted = [&](int root) {
    const size_t r = size_t(root);
    if (k.rootDiagonals[r] >= 2) return true;
    if (k.rootHidden[r] >= 2) return k.rootSize[r] >= 4;
    return k.rootSize[r] >= (k.rootBorder[r] ? 8 : 16);
  };
  for (uint32_t p : k.componentPixels)
    if (accepted(findRoot(k.parent, k.component[p]))) {
      k.mesh[p] = C2[p];
      any = true;
    }
  for (uint32_t p : k.added)
    if (accepted(findRoot(k.parent, k.component[p]))) {
      k.mesh[p] = f.X[p];
      any = true;
    }
  return any;
}

auto dotKey(const Work::Dot& d) {
  return std::tie(d.tileX, d.tileY, d.cls, d.color, d.pattern, d.phase, d.tall);
}
auto tileKey(const Work::Dot& d) {
  return std::tie(d.tileX, d.tileY, d.cls, d.color, d.tall);
}

// Step 8: single-colour dots of one pattern that form a lattice inside
// their tile, and lone pairs beside such a tile.
bool tileDots(const Frame& f, Work& k) {
  const int w = f.w;
  const int8_t* C1 = k.consistent.data();
  k.dots.clear();
  for (size_t i = 0; i < f.n; ++i) {
    if (C1[i] == kNone) continue;
    const uint32_t r = f.in->richMetadata[i];
    if ((r & k32xFlag) || ((r >> 4) & 15u) != 1 || (r >> 24) == 0 || (r & 3u) == 0) continue;
    const int column = int((r >> 16) & 15u), row = int((r >> 20) & 15u);
    const int x = int(i % size_t(w)), y = int(i / size_t(w));
    k.dots.push_back({x - column, y - row, C1[i], f.color(i), uint8_t(r >> 24), uint8_t((column + row) & 1),
                      (r & 0x800u) != 0, uint32_t(i), false});
  }
  if (k.dots.empty()) return false;
  std::sort(k.dots.begin(), k.dots.end(), [](const Work::Dot& a, const Work::Dot& b) {
    return std::tuple_cat(dotKey(a), std::tie(a.pixel)) < std::tuple_cat(dotKey(b), std::tie(b.pixel));
  });
  bool any = false;
  k.latticeTiles.clear();
  // Groups are runs of equal keys; a group's lattice flag is kept on its
  // first dot.
  auto groupEnd = [&](size_t begin) {
    size_t end = begin + 1;
    while (end < k.dots.size() && dotKey(k.dots[end]) == dotKey(k.dots[begin])) ++end;
    return end;
  };
  std::vector<Work::Dot>& dots = k.dots;
  for (size_t begin = 0; begin < dots.size();) {
    const size_t end = groupEnd(begin);
    if (end - begin >= 6) {
      bool lattice = false;
      for (size_t a = begin; a < end && !lattice; ++a) {
        const int ax = int(dots[a].pixel % uint32_t(w)), ay = int(dots[a].pixel / uint32_t(w));
        bool twoAway = false, spread = false;
        int count = 0, fx = 0, fy = 0;
        for (size_t b = begin; b < end; ++b) {
          if (b == a) continue;
          const int dx = int(dots[b].pixel % uint32_t(w)) - ax, dy = int(dots[b].pixel / uint32_t(w)) - ay;
          if (dx < -2 || dx > 2 || dy < -2 || dy > 2) continue;
          if ((dy == 0 && (dx == 2 || dx == -2)) || (dx == 0 && (dy == 2 || dy == -2))) twoAway = true;
          if (count++ == 0) {
            fx = dx;
            fy = dy;
          } else if (!collinear(fx, fy, dx, dy)) {
            spread = true;
          }
        }
        lattice = twoAway && spread;
      }
      if (lattice) {
        dots[begin].lattice = true;
        k.latticeTiles.push_back(dots[begin]);
        for (size_t d = begin; d < end; ++d) k.mesh[dots[d].pixel] = C1[dots[d].pixel];
        any = true;
      }
    }
    begin = end;
  }
  std::sort(k.latticeTiles.begin(), k.latticeTiles.end(),
            [](const Work::Dot& a, const Work::Dot& b) { return tileKey(a) < tileKey(b); });
  auto latticeTileAt = [&](const Work::Dot& d, int tx, int ty) {
    Work::Dot probe = d;
    probe.tileX = tx;
    probe.tileY = ty;
    return std::binary_search(k.latticeTiles.begin(), k.latticeTiles.end(), probe,
                              [](const Work::Dot& a, const Work::Dot& b) { return tileKey(a) < tileKey(b); });
  };
  for (size_t begin = 0; begin < dots.size();) {
    const size_t end = groupEnd(begin);
    if (end - begin == 2 && !dots[begin].lattice) {
      const Work::Dot& d = dots[begin];
      const int t = d.tall ? 16 : 8;
      bool hit = false;
      for (int kk = -1; kk <= 1 && !hit; ++kk) {
        const int ty = d.tileY + kk * t;
        hit = latticeTileAt(d, d.tileX - 8, ty) || (kk != 0 && latticeTileAt(d, d.tileX, ty)) ||
              latticeTileAt(d, d.tileX + 8, ty);
      }
      if (hit) {
        k.mesh[dots[begin].pixel] = C1[dots[begin].pixel];
        k.mesh[dots[begin + 1].pixel] = C1[dots[begin + 1].pixel];
        any = true;
      }
    }
    begin = end;
  }
  return any;
}

// Step 9: the final plane, M widened by same-coloured pixels of the class
// that sit diagonally or between two of its pixels.
void finalPlane(const Frame& f, Work& k) {
  const int w = f.w, h = f.h;
  k.final.assign(f.n, int8_t(kNone));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = f.at(x, y);
      const int c = f.X[i];
      if (c == kNone) continue;
      bool in = k.mesh[i] == c;
      if (!in && f.supportCount(x, y, c) >= 2)
        for (const auto& d : kDiagonal) {
          const int qx = x + d[0], qy = y + d[1];
          if (f.inside(qx, qy) && k.mesh[f.at(qx, qy)] == c && f.color(f.at(qx, qy)) == f.color(i)) in = true;
        }
      if (in) k.final[i] = int8_t(c);
    }
  // Second sweep decided on the first: the pixels it adds go in afterwards.
  k.queue.clear();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = f.at(x, y);
      const int c = f.X[i];
      if (c == kNone || k.final[i] != kNone) continue;
      int same = 0;
      for (const auto& d : kCardinal) {
        const int qx = x + d[0], qy = y + d[1];
        if (f.inside(qx, qy) && k.final[f.at(qx, qy)] == c && f.color(f.at(qx, qy)) == f.color(i)) ++same;
      }
      if (same >= 2 && f.supportCount(x, y, c) >= 1) k.queue.push_back(uint32_t(i));
    }
  for (uint32_t i : k.queue) k.final[i] = f.X[i];
}

// A neighbour n beside a stripe of class s may take part: not above the
// stripe's layer, and either no plain sprite or a sprite pixel that is
// itself flanked by the stripe on both sides.
bool stripeNeighbourFits(const Frame& f, size_t nIndex, int nx, int s) {
  const uint32_t front = f.in->richMetadata[nIndex];
  if (depthRank(front) > classRank(s)) return false;
  if (!plainSprite(front)) return true;
  return nx >= 1 && nx <= f.w - 2 && f.X[nIndex - 1] == s && f.X[nIndex + 1] == s;
}

// Vertical-stripe meshes: a layer drawn in every other column.
void verticalStripes(const Frame& f, Work& k) {
  const int w = f.w, h = f.h;
  k.stripe.assign(f.n, int8_t(kNone));
  k.stripeId.assign(f.n, -1);
  if (w < 3) return;
  // 1-2. Runs of at least 16 of one horizontally supported class per column
  // (the consistent-run plane reused as S).
  std::vector<int8_t>& S = k.consistent;
  std::fill(S.begin(), S.end(), int8_t(kNone));
  auto hValue = [&](int x, int y) {
    const size_t i = f.at(x, y);
    const int c = f.X[i];
    if (c == kNone || k.final[i] != kNone) return kNone;
    return f.candidateOrSupport(i - 1, c) && f.candidateOrSupport(i + 1, c) ? c : kNone;
  };
  bool anyRun = false;
  for (int x = 1; x <= w - 2; ++x) {
    int start = 0, value = hValue(x, 0);
    for (int y = 1; y <= h; ++y) {
      const int v = y < h ? hValue(x, y) : kNone - 1;
      if (v == value) continue;
      if (value != kNone && y - start >= 16) {
        for (int r = start; r < y; ++r) S[f.at(x, r)] = int8_t(value);
        anyRun = true;
      }
      start = y;
      value = v;
    }
  }
  if (!anyRun) return;
  // 3. Stripes: S grouped within 5 x 5, kept when they cover 8 columns.
  k.visited.assign(f.n, 0);
  int32_t stripes = 0;
  std::vector<uint32_t>& group = k.queue;
  std::vector<uint8_t>& columnSeen = k.area;  // per column, reset per group
  columnSeen.assign(size_t(w), 0);
  for (size_t seed = 0; seed < f.n; ++seed) {
    if (S[seed] == kNone || k.visited[seed]) continue;
    const int c = S[seed];
    group.clear();
    group.push_back(uint32_t(seed));
    k.visited[seed] = 1;
    for (size_t head = 0; head < group.size(); ++head) {
      const int px = int(group[head] % uint32_t(w)), py = int(group[head] / uint32_t(w));
      for (int qy = std::max(0, py - 2); qy <= std::min(h - 1, py + 2); ++qy)
        for (int qx = std::max(0, px - 2); qx <= std::min(w - 1, px + 2); ++qx) {
          const size_t q = f.at(qx, qy);
          if (S[q] != c || k.visited[q]) continue;
          k.visited[q] = 1;
          group.push_back(uint32_t(q));
        }
    }
    int columns = 0;
    for (uint32_t p : group)
      if (!columnSeen[p % uint32_t(w)]) {
        columnSeen[p % uint32_t(w)] = 1;
        ++columns;
      }
    for (uint32_t p : group) columnSeen[p % uint32_t(w)] = 0;
    if (columns < 8) continue;
    for (uint32_t p : group) {
      k.stripe[p] = int8_t(c);
      k.stripeId[p] = stripes;
    }
    ++stripes;
  }
  if (stripes == 0) return;
  // 4. Vertical extension where the stripe is one pixel wide.
  group.clear();
  for (size_t i = 0; i < f.n; ++i)
    if (k.stripe[i] != kNone) group.push_back(uint32_t(i));
  while (!group.empty()) {
    const size_t p = group.back();
    group.pop_back();
    const int px = int(p % size_t(w)), py = int(p / size_t(w));
    if (px == 0 || px == w - 1) continue;
    const int s = k.stripe[p];
    for (int dy : {-1, 1}) {
      const int qy = py + dy;
      if (qy < 0 || qy >= h) continue;
      const size_t q = f.at(px, qy);
      if (k.stripe[q] != kNone || f.X[q] != s || f.X[q - 1] == s || f.X[q + 1] == s) continue;
      k.stripe[q] = int8_t(s);
      k.stripeId[q] = k.stripeId[p];
      group.push_back(uint32_t(q));
    }
  }
  // 5. Background rank per stripe from its side pixels, the lowest rank
  // winning ties.
  k.stripeHistogram.assign(size_t(stripes) * 7, 0);
  for (size_t i = 0; i < f.n; ++i) {
    if (k.stripe[i] == kNone) continue;
    int32_t* hist = &k.stripeHistogram[size_t(k.stripeId[i]) * 7];
    ++hist[depthRank(f.in->richMetadata[i - 1])];
    ++hist[depthRank(f.in->richMetadata[i + 1])];
  }
  std::vector<int32_t>& background = k.rootSize;
  background.assign(size_t(stripes), 0);
  for (int32_t s = 0; s < stripes; ++s) {
    const int32_t* hist = &k.stripeHistogram[size_t(s) * 7];
    int best = 0;
    for (int r = 1; r < 7; ++r)
      if (hist[r] > hist[best]) best = r;
    background[size_t(s)] = best;
  }
  // 6. Pruning, each pixel on its own (it reads only the front planes).
  for (size_t i = 0; i < f.n; ++i) {
    const int s = k.stripe[i];
    if (s == kNone) continue;
    const int x = int(i % size_t(w));
    const int bg = background[size_t(k.stripeId[i])];
    bool keep = false;
    for (int side : {-1, 1}) {
      const size_t nIndex = size_t(std::ptrdiff_t(i) + side);
      if (depthRank(f.in->richMetadata[nIndex]) > bg && stripeNeighbourFits(f, nIndex, x + side, s))
        keep = true;
    }
    if (!keep) k.stripe[i] = kNone;
  }
  // 7.
  for (size_t i = 0; i < f.n; ++i)
    if (k.stripe[i] != kNone) k.final[i] = k.stripe[i];
}

void initialiseOverlay(const ZozureDidaruMeshOverlayInput& in, size_t n, ZozureDidaruMeshOverlay& o) {
  o.color.assign(in.color, in.color + n);
  o.layer.assign(in.layer, in.layer + n);
  o.richMetadata.assign(in.richMetadata, in.richMetadata + n);
  o.transparentCandidateMetadata.assign(in.transparentCandidateMetadata, in.transparentCandidateMetadata + n);
  if (in.patternKeys)
    o.patternKeys.assign(in.patternKeys, in.patternKeys + n);
  else
    o.patternKeys.clear();
  o.overlayImage.assign(n, 0);
  o.meshFlags.assign(n, 0);
}

// The layer byte of an underlay word moved to the front.
uint8_t layerOf(uint32_t u) {
  if (u == 0) return 0x40;
  uint32_t byte = u & 3u;
  if (!(u & k32xFlag)) byte |= (u & 4u) | (((u >> 8) & 3u) << 3);
  return uint8_t(byte);
}

// The mesh area, the overlay image and the separated planes.
void compose(const Frame& f, Work& k, ZozureDidaruMeshOverlay& o) {
  const int w = f.w, h = f.h;
  const ZozureDidaruMeshOverlayInput& in = *f.in;
  const int8_t* F = k.final.data();
  // 1. Mesh area.
  k.area.assign(f.n, 0);
  k.plain.assign(f.n, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = f.at(x, y);
      if (F[i] != kNone) {
        k.area[i] = 1;
        k.plain[i] = !spriteClass(F[i]);
      }
      const int rank = depthRank(in.richMetadata[i]);
      for (int dy = -1; dy <= 1 && !k.plain[i]; ++dy)
        for (int dx = -1; dx <= 1 && !k.plain[i]; ++dx) {
          const int jx = x + dx, jy = y + dy;
          if (!f.inside(jx, jy)) continue;
          const int c = F[f.at(jx, jy)];
          if (c == kNone || !(f.Y[i] == c || f.supports(i, c)) || rank > classRank(c)) continue;
          k.area[i] = 1;
          if (!spriteClass(c)) k.plain[i] = 1;
        }
    }
  // Stripe side pixels.
  for (size_t i = 0; i < f.n; ++i) {
    const int s = k.stripe.empty() ? kNone : k.stripe[i];
    if (s == kNone) continue;
    const int x = int(i % size_t(w));
    for (int side : {-1, 1}) {
      const int nx = x + side;
      if (nx < 0 || nx >= w) continue;
      const size_t nIndex = size_t(std::ptrdiff_t(i) + side);
      if (F[nIndex] != kNone || !stripeNeighbourFits(f, nIndex, nx, s)) continue;
      k.area[nIndex] = 1;
      if (!spriteClass(s)) k.plain[nIndex] = 1;
    }
  }
  // 2.
  initialiseOverlay(in, f.n, o);
  // 3. The weights (4 centre, 2 orthogonal, 1 diagonal, in sixteenths) are
  // [1 2 1] across times [1 2 1] down: each pixel's row sum is formed once,
  // with red, green, blue and the weight itself in four 16-bit lanes (at
  // most 16 x 255 each, so no lane carries into the next).
  auto lanes = [&](size_t j) -> uint64_t {
    if (F[j] == kNone) return 0;
    const uint32_t c = in.color[j];
    return uint64_t((c >> 16) & 0xFFu) | (uint64_t((c >> 8) & 0xFFu) << 16) | (uint64_t(c & 0xFFu) << 32) |
           (uint64_t(1) << 48);
  };
  k.rowSums.resize(f.n);
  uint64_t* H = k.rowSums.data();
  for (int y = 0; y < h; ++y) {
    const size_t row = f.at(0, y);
    uint64_t left = 0, centre = lanes(row);
    for (int x = 0; x < w; ++x) {
      const uint64_t right = x + 1 < w ? lanes(row + size_t(x) + 1) : 0;
      H[row + size_t(x)] = left + 2 * centre + right;
      left = centre;
      centre = right;
    }
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = f.at(x, y);
      if (!k.area[i]) continue;
      uint64_t sum = 2 * H[i];
      if (y > 0) sum += H[i - size_t(w)];
      if (y + 1 < h) sum += H[i + size_t(w)];
      const uint32_t r16 = uint32_t(sum & 0xFFFFu), g16 = uint32_t((sum >> 16) & 0xFFFFu),
                     b16 = uint32_t((sum >> 32) & 0xFFFFu), cover16 = uint32_t(sum >> 48);
      // Nearest integer, halves up (all values are positive), capped at 255.
      auto round16 = [](uint32_t v16) { return std::min<uint32_t>((v16 + 8u) >> 4, 255u); };
      o.overlayImage[i] =
          round16(r16) | (round16(g16) << 8) | (round16(b16) << 16) | (round16(cover16 * 255u) << 24);
      if (k.plain[i]) o.transparentCandidateMetadata[i] = 0xFF0008u;
      if (F[i] != kNone) {
        const uint32_t u = in.underlayMetadata[i];
        o.meshFlags[i] = 1;
        o.color[i] = rgb(in.underlayColor[i]) | (in.color[i] & 0xFF000000u);
        o.richMetadata[i] = u;
        o.layer[i] = layerOf(u);
        if (in.patternKeys) o.patternKeys[i] = in.patternKeys[i] >> 16;
        // Stripe fill: a one-pixel stripe cutting through a sprite is closed
        // with the sprite's own colours.
        const int s = k.stripe.empty() ? kNone : k.stripe[i];
        if (s != kNone && !plainSprite(u) && x >= 2 && x <= w - 3) {
          auto sideFits = [&](size_t n) {
            const uint32_t front = in.richMetadata[n];
            return plainSprite(front) && f.X[n] != s && depthRank(front) <= classRank(s) && f.X[n - 1] == s &&
                   f.X[n + 1] == s;
          };
          const size_t l = i - 1, r = i + 1;
          if (sideFits(l) && sideFits(r)) {
            const uint32_t cl = in.color[l], cr = in.color[r];
            uint32_t mean = 0;
            for (int shift = 0; shift < 24; shift += 8)
              mean |= ((((cl >> shift) & 0xFFu) + ((cr >> shift) & 0xFFu)) / 2u) << shift;
            o.color[i] = mean | (in.color[i] & 0xFF000000u);
            o.richMetadata[i] = in.richMetadata[l];
            o.layer[i] = in.layer[l];
            if (in.patternKeys) o.patternKeys[i] = in.patternKeys[l];
          }
        }
      }
    }
}

bool separateMeshLayers(const ZozureDidaruMeshOverlayInput& in, ZozureDidaruMeshOverlay& o) {
  if (in.width < 1 || in.height < 1) return false;
  if (!in.color || !in.layer || !in.richMetadata || !in.underlayColor || !in.underlayMetadata ||
      !in.transparentCandidateMetadata)
    return false;
  Work& k = o.work;
  Frame f;
  f.w = in.width;
  f.h = in.height;
  f.n = size_t(f.w) * size_t(f.h);
  f.in = &in;
  // 1. Class planes.
  k.front.resize(f.n);
  k.candidate.resize(f.n);
  for (size_t i = 0; i < f.n; ++i) {
    const uint32_t r = in.richMetadata[i];
    const uint32_t source = r & 3u;
    k.front[i] = int8_t(
        (source >= 2 && !(r & (kBackdropFlag | k32xFlag)) && ((r >> 12) & 15u) != 0) ? classOf(r) : kNone);
    const uint32_t t = in.transparentCandidateMetadata[i];
    k.candidate[i] =
        int8_t(((t >> 24) != 0 && (t & 0xF40Bu) == 2u) ? int((((t >> 8) & 3u) << 3) | (t & 6u)) : kNone);
  }
  f.X = k.front.data();
  f.Y = k.candidate.data();
  k.stripe.clear();
  bool longRun = false;
  const bool anyConsistent = consistency(f, k, longRun);
  if (!anyConsistent && !longRun) return false;
  const bool anyLattice = latticeTest(f, k);
  if (!anyLattice && !longRun) return false;
  bool anyMesh = acceptComponents(f, k);
  anyMesh = tileDots(f, k) || anyMesh;
  if (!anyMesh && !longRun) return false;
  finalPlane(f, k);
  if (longRun) verticalStripes(f, k);
  if (std::none_of(k.final.begin(), k.final.end(), [](int8_t c) { return c != kNone; })) return false;
  compose(f, k, o);
  return true;
}

// Stage B: sprite checkerboards over other sprites, where no underlay
// exists; each such pixel becomes the mean of the two phases.
bool separateSpriteCheckerboards(const ZozureDidaruMeshOverlayInput& in, ZozureDidaruMeshOverlay& o,
                                 bool stageA) {
  const int w = in.width, h = in.height;
  const size_t n = size_t(w) * size_t(h);
  Work& k = o.work;
  const uint32_t* rich = in.richMetadata;
  const bool flagsValid = stageA && !o.meshFlags.empty();
  auto flagged = [&](size_t i) { return flagsValid && o.meshFlags[i] == 1; };
  auto P = [&](size_t i) {
    const uint32_t r = rich[i];
    return (r == 0 || (r & k32xFlag)) ? kNone : classOf(r);
  };
  auto ci = [&](size_t i) { return int((rich[i] >> 12) & 15u); };
  auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h; };
  auto at = [&](int x, int y) { return size_t(y) * size_t(w) + size_t(x); };

  // 1. Candidates: 2 when every orthogonal neighbour is a sprite, else 1.
  k.spriteMark.assign(n, 0);
  bool anyCandidate = false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = at(x, y);
      // Sprite pixels only, tested first: most pixels are none, and four
      // without one are passed over together.
      if ((x & 3) == 0 && x + 4 <= w) {
        const Words sprite = Words((load4(rich + i) & (k32xFlag | 3u)) == 3u);
        if (none(sprite)) {
          x += 3;
          continue;
        }
      }
      if ((rich[i] & 3u) != 3u || (rich[i] & k32xFlag) || flagged(i)) continue;
      const int p = P(i);
      int count = 0, t = kNone, index = -1;
      bool oneClass = true, oneIndex = true, allSprites = true;
      for (const auto& d : kCardinal) {
        const int nx = x + d[0], ny = y + d[1];
        if (!inside(nx, ny)) continue;
        const size_t j = at(nx, ny);
        if (count++ == 0) {
          t = P(j);
          index = ci(j);
        } else {
          if (P(j) != t) oneClass = false;
          if (ci(j) != index) oneIndex = false;
        }
        if ((rich[j] & 3u) != 3u) allSprites = false;
      }
      if (count < 3 || !oneClass || t == kNone || t == p) continue;
      if (!oneIndex) {
        // The neighbours' layer must itself be a busy picture, not a
        // two-colour pattern of its own.
        uint32_t indices = 0;
        for (int qy = std::max(0, y - 5); qy <= std::min(h - 1, y + 5); ++qy)
          for (int qx = std::max(0, x - 5); qx <= std::min(w - 1, x + 5); ++qx) {
            const size_t q = at(qx, qy);
            if (P(q) == t) indices |= 1u << ci(q);
          }
        if (std::popcount(indices) < 3) continue;
      }
      int diagonals = 0;
      bool diagonalSame = true;
      for (const auto& d : kDiagonal) {
        const int qx = x + d[0], qy = y + d[1];
        if (!inside(qx, qy)) continue;
        ++diagonals;
        const size_t q = at(qx, qy);
        if (P(q) != p || ci(q) != ci(i)) diagonalSame = false;
      }
      if (diagonals < 2 || !diagonalSame) continue;
      k.spriteMark[i] = allSprites ? 2 : 1;
      anyCandidate = true;
    }
  if (!anyCandidate) return false;

  // 2. Components within 5 x 5, accepted at 16 all-sprite-surrounded members.
  k.spriteMask.assign(n, 0);
  k.visited.assign(n, 0);
  std::vector<uint32_t>& group = k.queue;
  bool anyMasked = false;
  for (size_t seed = 0; seed < n; ++seed) {
    if (!k.spriteMark[seed] || k.visited[seed]) continue;
    group.clear();
    group.push_back(uint32_t(seed));
    k.visited[seed] = 1;
    int surrounded = 0;
    for (size_t head = 0; head < group.size(); ++head) {
      const size_t p = group[head];
      if (k.spriteMark[p] == 2) ++surrounded;
      const int px = int(p % size_t(w)), py = int(p / size_t(w));
      for (int qy = std::max(0, py - 2); qy <= std::min(h - 1, py + 2); ++qy)
        for (int qx = std::max(0, px - 2); qx <= std::min(w - 1, px + 2); ++qx) {
          const size_t q = at(qx, qy);
          if (!k.spriteMark[q] || k.visited[q]) continue;
          k.visited[q] = 1;
          group.push_back(uint32_t(q));
        }
    }
    if (surrounded < 16) continue;
    for (uint32_t p : group) {
      k.spriteMask[p] = 1;
      anyMasked = true;
      const int px = int(p % uint32_t(w)), py = int(p / uint32_t(w));
      for (const auto& d : kCardinal) {
        const int nx = px + d[0], ny = py + d[1];
        if (!inside(nx, ny)) continue;
        const size_t m = at(nx, ny);
        if (flagged(m)) continue;
        // A neighbour standing in its own checkerboard of another index
        // belongs to the other phase's picture, not to this mesh.
        int diagonals = 0, index = -1;
        bool own = true;
        for (const auto& dd : kDiagonal) {
          const int qx = nx + dd[0], qy = ny + dd[1];
          if (!inside(qx, qy)) continue;
          const size_t q = at(qx, qy);
          if (diagonals++ == 0) index = ci(q);
          if (P(q) != P(m) || ci(q) != index) own = false;
        }
        if (diagonals >= 2 && own && index != ci(m)) continue;
        k.spriteMask[m] = 1;
      }
    }
  }
  if (!anyMasked) return false;

  // 3. Growth, three passes, each decided on the mask at its start.
  for (int pass = 0; pass < 3; ++pass) {
    group.clear();
    for (int y = 1; y + 1 < h; ++y)
      for (int x = 1; x + 1 < w; ++x) {
        const size_t i = at(x, y);
        const int E = P(i);
        if (k.spriteMask[i] || flagged(i) || E == kNone) continue;
        const size_t l = i - 1, r = i + 1, u = i - size_t(w), d = i + size_t(w);
        const int pl = P(l), pr = P(r), pu = P(u), pd = P(d);
        const bool horizontal =
            pl != kNone && pr != kNone && pl != E &&
            (pl == pr || (pr != E && pu != E && pd != E && (k.spriteMask[l] || k.spriteMask[r])));
        const bool vertical =
            pu != kNone && pd != kNone && pu != E &&
            (pu == pd || (pl != E && pr != E && pd != E && (k.spriteMask[u] || k.spriteMask[d])));
        if (!horizontal && !vertical) continue;
        bool diagonal = false;
        for (const auto& dd : kDiagonal) {
          const size_t q = at(x + dd[0], y + dd[1]);
          if (k.spriteMask[q] && P(q) == E && ci(q) == ci(i)) diagonal = true;
        }
        if (diagonal) group.push_back(uint32_t(i));
      }
    for (uint32_t i : group) k.spriteMask[i] = 1;
  }

  // 4. The mean of the two phases around every masked pixel, read from the
  // colour plane as it was before this step.
  if (!stageA) initialiseOverlay(in, n, o);
  k.before.assign(o.color.begin(), o.color.end());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = at(x, y);
      if (!k.spriteMask[i]) continue;
      uint32_t W[2] = {0, 0};
      uint32_t S[2][3] = {};
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int qx = std::clamp(x + dx, 0, w - 1), qy = std::clamp(y + dy, 0, h - 1);
          const size_t q = at(qx, qy);
          if (!k.spriteMask[q]) continue;
          const uint32_t weight = (dx == 0 && dy == 0) ? 4u : (dx == 0 || dy == 0) ? 2u : 1u;
          const int phase = (qx + qy) & 1;
          W[phase] += weight;
          const uint32_t c = k.before[q];
          for (int ch = 0; ch < 3; ++ch) S[phase][ch] += weight * ((c >> (8 * ch)) & 0xFFu);
        }
      uint32_t out = k.before[i] & 0xFF000000u;
      for (int ch = 0; ch < 3; ++ch) {
        uint32_t v;
        if (W[0] && W[1])
          v = (S[0][ch] * W[1] + S[1][ch] * W[0] + W[0] * W[1]) / (2u * W[0] * W[1]);
        else {
          const int phase = W[0] ? 0 : 1;
          v = (2u * S[phase][ch] + W[phase]) / (2u * W[phase]);
        }
        out |= std::min(v, 255u) << (8 * ch);
      }
      o.color[i] = out;
    }
  return true;
}

}  // namespace

bool zozureDidaruSeparateMeshOverlay(const ZozureDidaruMeshOverlayInput& input,
                                     ZozureDidaruMeshOverlay& overlay) {
  const bool stageA = separateMeshLayers(input, overlay);
  if (input.width < 1 || input.height < 1 || !input.color || !input.layer || !input.richMetadata ||
      !input.transparentCandidateMetadata)
    return stageA;
  const bool stageB = separateSpriteCheckerboards(input, overlay, stageA);
  return stageA || stageB;
}
