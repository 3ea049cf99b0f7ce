#include "state/state_console.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "cpu/debug_mode.h"
#include "machine/genesis.h"
#include "media/lock_on_cartridge_hardware.h"
#include "media/svp_cartridge_hardware.h"
#include "state/state_addon.h"
#include "state/state_bus.h"
#include "state/state_bytes.h"
#include "state/state_cartridge.h"
#include "state/state_cpu.h"
#include "state/state_history.h"
#include "state/state_mars.h"
#include "state/state_mcd.h"
#include "state/state_picture.h"
#include "state/state_psg.h"
#include "state/state_stream.h"
#include "state/state_visitor.h"
#include "state/state_ym2612.h"
#include "video/vdp.h"
#include "video/vdp_state.h"

namespace console_state {
namespace {

// GENESIS_LOG_STATE_LOAD: a non-zero number, in the developer mode; read once.
bool logStateLoad() {
  static const bool on = zudarodi::debugSwitchOn("GENESIS_LOG_STATE_LOAD");
  return on;
}

// Where a loaded state leaves the console, for developers following a load.
void traceStateLoad(const Genesis& g, bool canonical) {
  const VDP& v = *g.vdp;
  const std::vector<uint8_t>& ram = g.bus.workRam;
  std::fprintf(
      stderr,
      "[STATE-LOAD] frame=%d scanline=%d lineCyc=%d pc=%06X sr=%04X debt=%d lineAccum=%d fe10=%02X "
      "fe11=%02X ffd8w=%04X ffd8=%02X ffd9=%02X dispEn=%d dispLat=%d hint=%d vint=%d slot=%d canon=%d "
      "budget=%d\n",
      g.frameCount, v.lineNumber, v.lineCycle, unsigned(g.m68k.pc & 0xFFFFFF), unsigned(g.m68k.sr),
      g.m68kCycleCarry, g.masterClockRemainder, ram[0xFE10], ram[0xFE11],
      unsigned(ram[0xFFD8] << 8 | ram[0xFFD9]), ram[0xFFD8], ram[0xFFD9], int(v.displayEnabled),
      int(v.registers.displayEnableRegister), int(v.hintPending), int(v.vintPending), v.currentSlot,
      int(canonical), v.lineCycleCount);
}

using zudarodi::state_bytes::readLE;
using zudarodi::state_bytes::writeLE;

// Largest payload of a tagged block; checked before allocating.
constexpr uint32_t kTaggedBlockLimit = 0x400000;

using state_visitor::Reader;
using state_visitor::Writer;

// ---- Section 17: the active output (the VDP's output tail) and the bus's
// held-access flag.
bool activeOutputInRange(const VDP::SavedOutputTail& a, const zudarodi::M68K& m68k, VideoStandard standard) {
  bool ok = a.inRange(standard == VideoStandard::PAL);
  if (a.busHeld) {
    const auto* rb = m68k.resumeState();
    ok = ok && rb && rb->suspended && isBusAccess(rb->pending.kind) &&
         (rb->pending.address & 0xFFFFFC) == 0xC00000;
  }
  return ok;
}

// ---- The console's clock and audio blocks are Genesis::visitAudioState and
// Genesis::visitClockState ("CSX1"), beside their fields. ----

template <class Body>
bool writeTagged(std::ostream& os, const char (&tag)[5], Body&& body) {
  os.write(tag, 4);
  return state_io::writeMeasured(os, [&](std::ostream& out) {
    Writer w{out};
    body(w);
  });
}

// Reads a tagged block whole, then runs the field list over it; the list
// must use every byte.
template <class Body>
bool readTagged(std::istream& is, const char (&tag)[5], Body&& body) {
  char got[4];
  if (!is.read(got, 4) || std::memcmp(got, tag, 4) != 0) return false;
  uint32_t length = 0;
  if (!readLE(is, length) || length > kTaggedBlockLimit) return false;
  std::string payload;
  if (!state_io::readPayload(is, length, payload)) return false;
  std::istringstream in(payload);
  Reader r{in};
  body(r);
  return r.ok && in.peek() == std::char_traits<char>::eof();
}

// ---- Add-on section and identity: what cartridge-side hardware this console holds ----
// The 32X (kind 2) is `cartridgeSide`. The Mega-CD is kind 4 alone, or the
// second section beside an SVP or a 32X.
state_addon::Console addOnOf(Genesis& g) {
  state_addon::Console c;
  c.cartridgeRomPresent =
      g.mirroredCartridgeRomPresent.valid ? g.mirroredCartridgeRomPresent.value != 0 : g.bus.romSize != 0;
  if (SvpCartridgeHardware* svp = g.svp.get()) {
    c.boardKind = state_io::kAddOnSvp;
    c.cartridgeSide.save = [svp](std::ostream& os) { cartridge_state::writeSvp(os, *svp); };
    c.cartridgeSide.load = [svp](std::istream& is) { return cartridge_state::readSvp(is, *svp); };
  } else if (ThirtyTwoXHardware* mars = g.mars) {
    c.boardKind = state_io::kAddOnMars;
    c.cartridgeSide.save = [mars](std::ostream& os) { mars_state::saveState(os, *mars); };
    c.cartridgeSide.load = [mars](std::istream& is) { return mars_state::loadState(is, *mars); };
  } else if (LockOnCartridgeHardware* lockOn = g.lockOn.get()) {
    c.boardKind = state_io::kAddOnLockOn;
    c.cartridgeSide.save = [lockOn](std::ostream& os) { cartridge_state::writeLockOn(os, *lockOn); };
    c.cartridgeSide.load = [lockOn](std::istream& is) { return cartridge_state::readLockOn(is, *lockOn); };
  }
  if (MegaCdHardware* board = g.megaCd) {
    if (c.boardKind == state_io::kAddOnNone && !g.lockOn) c.boardKind = state_io::kAddOnMegaCd;
    c.megaCd.save = [board](std::ostream& os) { mcd_state::write(os, *board); };
    c.megaCd.load = [board](std::istream& is) { return mcd_state::read(is, *board); };
  }
  return c;
}

state_io::ConsoleIdentity identityOf(const Genesis& g) {
  state_io::ConsoleIdentity here;
  here.boardKind = g.svp      ? state_io::kAddOnSvp
                   : g.mars   ? state_io::kAddOnMars
                   : g.lockOn ? state_io::kAddOnLockOn
                   : g.megaCd ? state_io::kAddOnMegaCd
                              : state_io::kAddOnNone;
  here.romImageEmpty = g.cartridge.romImage.empty();
  here.romSha1 = g.cartridge.romSha1;
  here.softPatchPresent = g.cartridge.softPatch.has_value();
  if (g.cartridge.softPatch) here.softPatchSha1 = g.cartridge.softPatch->sha1;
  if (g.lockOn) {
    here.upperRomSha1 = g.lockOn->lockedCartridge().romSha1;
    here.upmemIdentity = g.lockOn->chipImageSha1();
  }
  return here;
}

// ---- The sections in stream order ----
// Both halves walk this one list: Save and Load give each section a step of
// the same name, and the first step that fails ends the walk.
template <class Half>
bool walkSections(Half& h) {
  return h.header() && h.vdpFirstPart() && h.m68k() && h.z80() && h.vdpSecondPart() && h.vdpExtra() &&
         h.bus() && h.saveDevice() && h.ym2612() && h.psgChip() && h.audio() && h.audioMix() && h.clock() &&
         h.audioModel() && h.addOn() && h.romIdentity() && h.saveDeviceMatches() && h.psgBandLimited() &&
         h.partialRows() && h.history() && h.activeOutput() && h.fullOutput() && h.thumbnail();
}

// Kept for the thread's next save and load: a fresh buffer of megabytes
// costs more in page faults than the copy or the read.
thread_local std::vector<uint8_t> keptSnapshot;
thread_local std::vector<uint8_t> keptHistory;

state_history::Planes outputPlanes(VDP& v) {
  return {v.colorPlane.data(),
          v.layerPlane.data(),
          v.metadataPlane.data(),
          v.underlayPlane.data(),
          v.underlayMetadataPlane.data(),
          v.transparentPlane.data(),
          {0, kBackdropMetadata, kClearedUnderlay, kBackdropMetadata, kBackdropMetadata}};
}

// ---------------------------------------------------------------- writer

struct Save {
  Genesis& g;
  std::ostream& os;
  const uint32_t* thumbnailPixels;
  bool fileFormat;
  bool rawHistory;
  VDP& v = *g.vdp;
  Writer w{os};
  const state_history::Planes planes = outputPlanes(v);
  std::vector<uint8_t>& snapshot = keptSnapshot;  // the picture before the chips were flushed
  state_io::ConsoleIdentity here{};

  bool header() {
    state_io::writeHeader(os);
    return true;
  }
  bool vdpFirstPart() {
    v.visitFirstPart(w);
    return true;
  }
  bool m68k() {
    zudarodi::m68k_state::write(os, g.m68k);
    return true;
  }
  bool z80() {
    zudarodi::z80_state::write(os, g.z80);
    return true;
  }
  bool vdpSecondPart() {
    v.visitSecondPart(w);
    return true;
  }
  bool vdpExtra() {
    return writeTagged(os, "VDX1", [&](Writer& x) { v.visitExtra(x); });
  }
  bool bus() {
    bus_state::write(os, g.bus);
    return true;
  }
  bool saveDevice() {
    cartridge_state::writeSaveDevice(os, g.cartridge);
    return true;
  }
  bool saveDeviceMatches() const { return true; }
  bool ym2612() {
    ym2612_state::write(os, g.ym2612);
    return true;
  }
  bool psgChip() {
    psg_state::writeChip(os, g.psg);
    return true;
  }
  bool audio() {
    g.visitAudioState(w);
    return true;
  }
  bool audioMix() {
    os.write(state_io::STATE_WIDE_AUDIO_MIX_MAGIC, 4);
    w.as<uint32_t>(g.audio.sampleRate), w.as<uint32_t>(g.audio.masterClockHz);
    w(v.registers.videoStandard);
    w.zero(3);
    w(g.audio.prefilterState), w(g.audio.dcPrevOut);
    return true;
  }
  bool clock() {
    return writeTagged(os, "CSX1", [&](Writer& x) { g.visitClockState(x); });
  }
  bool audioModel() {
    w.as<uint8_t>(g.audio.model), w(g.audio.analogFiltering);
    return static_cast<bool>(os);
  }
  bool addOn() { return state_addon::write(os, addOnOf(g)); }
  bool romIdentity() {
    here = identityOf(g);
    state_io::RomIdentity id;
    if (!g.cartridge.romImage.empty()) id.romSha1 = g.cartridge.romSha1;
    if (g.cartridge.softPatch) {
      id.softPatchPath = g.cartridge.softPatch->path;
      id.softPatchSha1 = g.cartridge.softPatch->sha1;
    }
    id.boardKind = here.boardKind;
    id.upperRomSha1 = here.upperRomSha1;
    id.upmemIdentity = here.upmemIdentity;
    state_io::writeRomIdentity(os, id);
    return static_cast<bool>(os);
  }
  bool psgBandLimited() {
    psg_state::writeBandLimited(os, g.psg);
    return true;
  }
  bool partialRows() {
    state_history::writePartialRows(
        os, state_io::savedOutputRows(v.lineNumber, v.renderedPixel, v.registers.videoStandard), true,
        planes);
    return true;
  }
  // A rewind checkpoint (the raw memory form) carries the metadata planes
  // only while a consumer asked for them: a restored frame shows the colour
  // plane. Without one, the 32X compositor (which keeps the VDP collecting
  // them) reads only the layer plane. Files keep all.
  bool planesWanted() const {
    return !rawHistory || (g.presentationMetadataEnabled && g.captureRequested().richMetadata);
  }
  bool history() {
    state_history::HistoryHeader historyHeader;
    historyHeader.flags = planesWanted()                  ? state_history::kExtendedHistory
                          : v.capture.richMetadataCapture ? state_history::kLayerHistory
                                                          : 0;
    return state_history::writeHistory(os, historyHeader, planes, rawHistory,
                                       rawHistory ? nullptr : &snapshot);
  }
  bool activeOutput() {
    const auto active = std::make_unique<VDP::SavedOutputTail>(v.savedOutputTail());
    active->busHeld = g.bus.dataPortBlocked;
    w(*active);
    return true;
  }
  bool fullOutput() {
    return state_picture::writeFullOutputSection(os, v.capture.fullOutput.get(), rawHistory, planesWanted());
  }
  bool thumbnail() {
    if (fileFormat) {
      const uint32_t* px = thumbnailPixels ? thumbnailPixels : v.colorPlane.data();
      // Little-endian pixels: on such a host, the memory as it stands.
      if constexpr (std::endian::native == std::endian::little)
        os.write(reinterpret_cast<const char*>(px), static_cast<std::streamsize>(state_io::kThumbnailBytes));
      else
        for (size_t i = 0; i < state_io::kThumbnailPixels; ++i) writeLE<uint32_t>(os, px[i]);
    }
    return true;
  }
};

// ---------------------------------------------------------------- reader

// Reads straight into the chips where the format allows; what must not
// change before the whole stream is accepted is staged here and applied by
// `apply`.
struct Load {
  Genesis& g;
  std::istream& is;
  bool fileFormat;
  int timeline;
  bool probeOnly;
  LoadResult* result;
  VDP& v = *g.vdp;
  Reader r{is};
  psg_state::StagedOutput psgOutput{};
  VideoStandard standard{};
  double prefilterState[2][2]{}, dcPrevOut[2]{};
  uint8_t model = 0;
  bool analog = false;
  state_io::RomIdentity id{};
  state_io::ConsoleIdentity here{};
  psg_state::StagedBandLimited bandLimited{};
  state_history::PartialRows partial{};
  state_history::HistoryHeader historyHeader{};
  std::vector<uint8_t>& historyBytes = keptHistory;
  std::unique_ptr<VDP::SavedOutputTail> tail{};
  std::unique_ptr<VDPFullOutput> fullFrame{};
  bool saveDeviceDiffers = false;

  bool refuse(const std::string& error) {
    if (result) result->error = error;
    return false;
  }
  bool header() { return state_io::readHeader(is); }
  bool vdpFirstPart() {
    v.visitFirstPart(r);
    return r.ok;
  }
  bool m68k() { return zudarodi::m68k_state::read(is, g.m68k); }
  bool z80() { return zudarodi::z80_state::read(is, g.z80); }
  bool vdpSecondPart() {
    v.visitSecondPart(r);
    return r.ok;
  }
  bool vdpExtra() {
    return readTagged(is, "VDX1", [&](Reader& x) { v.visitExtra(x); }) && v.drainedHalvesAreVramWrites();
  }
  bool bus() { return bus_state::read(is, g.bus, timeline); }
  // A save device of another part is refused only after the board and the
  // identity: a state of another machine is named as such.
  bool saveDevice() { return cartridge_state::readSaveDevice(is, g.cartridge, &saveDeviceDiffers); }
  bool saveDeviceMatches() const { return !saveDeviceDiffers; }
  bool ym2612() { return ym2612_state::read(is, g.ym2612); }
  bool psgChip() { return psg_state::readChip(is, g.psg, psgOutput); }
  bool audio() {
    g.visitAudioState(r);
    return r.ok;
  }
  bool audioMix() {
    char magic[4];
    if (!is.read(magic, 4) || std::memcmp(magic, state_io::STATE_WIDE_AUDIO_MIX_MAGIC, 4) != 0) return false;
    uint32_t savedRate = 0, savedClock = 0;
    r(savedRate), r(savedClock);
    r(standard);
    r.zero(3);
    r.refuseUnless(static_cast<uint8_t>(standard) <= 1);
    r(prefilterState), r(dcPrevOut);
    return r.ok;
  }
  bool clock() {
    return readTagged(is, "CSX1", [&](Reader& x) { g.visitClockState(x); });
  }
  bool audioModel() {
    r(model), r(analog);
    return r.ok && model <= 1;
  }
  bool addOn() {
    state_addon::Console addon = addOnOf(g);
    std::string error;
    return state_addon::read(is, addon, probeOnly, error) || refuse(error);
  }
  bool romIdentity() {
    if (!state_io::readRomIdentity(is, id)) return false;
    here = identityOf(g);
    std::string error;
    return probeOnly || state_io::checkIdentity(id, here, error) || refuse(error);
  }
  bool psgBandLimited() { return psg_state::readBandLimited(is, bandLimited); }
  bool partialRows() {
    return state_history::readPartialRows(
        is, state_io::savedOutputRows(v.lineNumber, v.renderedPixel, standard), partial);
  }
  bool history() {
    return state_history::readHistory(is, fileFormat, standard == VideoStandard::PAL, historyHeader,
                                      historyBytes);
  }
  // Read into a copy: the picture changes only once accepted. The full
  // output's top offset travels twice; both must agree.
  bool activeOutput() {
    tail = std::make_unique<VDP::SavedOutputTail>();
    r(*tail);
    return r.ok && activeOutputInRange(*tail, g.m68k, standard) &&
           int(tail->topOffset) == v.capture.fullOutputTopOffset;
  }
  bool fullOutput() {
    return state_picture::readFullOutputSection(is, fileFormat, fullFrame) &&
           (!fullFrame || uint32_t(fullFrame->topOffset) == tail->topOffset);
  }
  bool thumbnail() { return state_io::validateSaveStateTail(is, fileFormat); }

  bool apply();
};

bool Load::apply() {
  // The sample rate is the console's own; setting it resets the phases and
  // filters, so the loaded ones are put back.
  AudioOutput& a = g.audio;
  const double outPhase = a.outputSamplePhase, ymPhase = a.ymSamplePhase;
  const int lastL = a.lastYmLeft, lastR = a.lastYmRight;
  double lowPass[2], dcPrevIn[2];
  std::memcpy(lowPass, a.lowPass, sizeof lowPass);
  std::memcpy(dcPrevIn, a.dcPrevIn, sizeof dcPrevIn);
  std::vector<int16_t> frameAudio = a.frameAudioBuffer;
  const int frameSamples = a.frameAudioSampleCount;
  const auto ring = std::make_unique<YMSampleRing>(g.ymRing);
  v.registers.videoStandard = standard;
  g.setAudioSampleRate(a.sampleRate);
  g.ymRing = *ring;
  a.outputSamplePhase = outPhase, a.ymSamplePhase = ymPhase;
  a.lastYmLeft = lastL, a.lastYmRight = lastR;
  a.frameAudioBuffer = std::move(frameAudio);
  a.frameAudioSampleCount = frameSamples;
  g.runaheadLive = false;
  psg_state::applyStagedOutput(g.psg, psgOutput);

  // The line position. A state whose 68000 had used the line's whole budget
  // was taken at the line's end (every state between two lines here): the
  // scheduler starts the next line itself, as it would have in the saving
  // console, so its line-start work is not done twice. Inside a line the
  // master-clock position comes from the cycle when it was not recorded.
  const int budget = v.lineCycleCount, cycle = v.lineCycle;
  const bool canonical = budget >= 1 && cycle >= budget;
  if (!canonical && v.lineMclk < 0) {
    const int count = budget < 1 ? 488 : budget;
    v.lineMclk = cycle < 1 ? 0 : cycle < count && cycle < 489 ? cycle * 7 : kMasterClocksPerLine;
  }

  const state_history::Planes planes = outputPlanes(v);
  state_history::restoreHistory(historyBytes, historyHeader.flags, planes);
  state_history::restorePartialRows(partial, planes);
  v.applySavedOutputTail(*tail);
  g.bus.dataPortBlocked = tail->busHeld;
  v.capture.fullOutput = std::move(fullFrame);

  // Filters carry over only when the output they fed is unchanged.
  const bool kept = psg_state::applyBandLimited(g.psg, bandLimited);
  if (kept && model == a.model && analog == a.analogFiltering) {
    std::memcpy(a.lowPass, lowPass, sizeof lowPass);
    std::memcpy(a.dcPrevIn, dcPrevIn, sizeof dcPrevIn);
    std::memcpy(a.prefilterState, prefilterState, sizeof prefilterState);
    std::memcpy(a.dcPrevOut, dcPrevOut, sizeof dcPrevOut);
  } else {
    std::memset(a.lowPass, 0, sizeof a.lowPass);
    std::memset(a.dcPrevIn, 0, sizeof a.dcPrevIn);
    std::memset(a.prefilterState, 0, sizeof a.prefilterState);
    std::memset(a.dcPrevOut, 0, sizeof a.dcPrevOut);
  }
  g.applyLightgunCalibrationForAllPorts();
  if (logStateLoad()) traceStateLoad(g, canonical);
  if (result) {
    result->warning = state_io::loadedAnywayWarning(id, here);
    result->canonical = canonical;
  }
  return static_cast<bool>(is) || is.eof();
}

}  // namespace

bool saveStateToStream(Genesis& g, std::ostream& os, const uint32_t* thumbnail, bool fileFormat,
                       bool rawHistory) {
  if (g.runaheadLive && g.audioSettledMclk < g.z80SpeculativeMclk)
    throw std::logic_error("Z80 run-ahead was live at a save");
  if (!os) return false;
  Save save{g, os, thumbnail, fileFormat, rawHistory};
  return zudarodi::state_bytes::writeGuarded(os, [&] {
    if (!rawHistory) state_history::snapshotInto(save.planes, true, save.snapshot);
    g.flushDeferredYM();
    g.psg.runPending();
    return walkSections(save);
  });
}

// A probe stops once every section has been read and checked; a load then
// applies what it staged.
bool loadStateFromStream(Genesis& g, std::istream& is, bool fileFormat, int timeline, bool probeOnly,
                         LoadResult* result) {
  if (!is) return false;
  Load load{g, is, fileFormat, timeline, probeOnly, result};
  if (!walkSections(load)) return false;
  return probeOnly || load.apply();
}

bool saveStateToBuffer(Genesis& g, std::vector<uint8_t>& out, const uint32_t* thumbnail, bool fileFormat) {
  // Straight into `out`, keeping its storage: no stream buffer grown by
  // doubling and copied out twice.
  out.clear();
  state_io::StateOutputBuffer sink(UINT64_MAX, &out);
  std::ostream os(&sink);
  const bool ok = saveStateToStream(g, os, thumbnail, fileFormat, false);
  sink.pubsync();
  if (!ok || !os) {
    out.clear();
    return false;
  }
  return true;
}

int saveStateToBufferBounded(Genesis& g, std::vector<uint8_t>& out, size_t maxBytes,
                             const size_t* expectedBytes) {
  return state_io::writeBounded(out, maxBytes, expectedBytes, [&](std::ostream& os) {
    return saveStateToStream(g, os, nullptr, false, true);
  });
}

}  // namespace console_state
