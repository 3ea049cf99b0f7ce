// The debugger's Actions, SetDebugLayers (105) to BreakNow (125): what the panels
// ask of the machine, the breakpoint lists and the session, each reported in
// the status line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "debugger/data/assembly_injection.h"
#include "debugger/debugger_runtime.h"
#include "debugger/panels/debugger_panel.h"
#include "debugger/vdp_panels.h"
#include "machine/genesis.h"
#include "state/cheat_engine.h"
#include "state/rewind_manager.h"
#include "ui/ui_text.h"
#include "video/vdp.h"

namespace {

// Text2 of AddMemoryBreakpoint (119): base 16, an optional "0x", digits up to the first
// other character.
uint32_t parseHexPrefix(const std::string& text) {
  // With no digit at all strtoul gives 0. An empty text does not get here, because the caller then
  // uses the start address as the end.
  return uint32_t(std::strtoul(text.c_str(), nullptr, 16));
}

// Returns the list's end() when nothing matches, so callers must test for that before using the
// result. The list comes by reference so that the iterator can erase from it or change the entry
// in place.
template <class List, class Key>
auto findBy(List& list, Key key) {
  return std::find_if(list.begin(), list.end(), [&](const auto& e) { return key(e); });
}

// Needs no matching end: the area runs to the top of the 24-bit space, and the injection has
// already refused anything past $1000000.
constexpr uint32_t kMainRamStart = 0xE00000;
// The end is exclusive: three bytes at $A03FFD end at exactly $A04000 and fit, the same three at
// $A03FFE do not.
constexpr uint32_t kZ80RamStart = 0xA00000, kZ80RamEnd = 0xA04000;

}  // namespace

// Injection: bytes inside the loaded ROM image go into the image through
// the cheat engine's ROM words, since the 68000 bus ignores writes to the
// cartridge ROM; Main RAM and Z80 RAM go through the bus. Anything else
// (the I/O and VDP ranges hold live registers) is refused.
static bool injectAssemblyBytes(Genesis& console, uint32_t address, const std::vector<uint8_t>& bytes) {
  if (bytes.empty() || console.m68kSuspended()) return false;
  const uint32_t start = address & 0xFFFFFF;
  // The sum is made in 64 bits so that it cannot wrap. Two bytes at $FFFFFE end at $1000000 and
  // pass the next check; a third byte is refused instead of continuing at address 0.
  const uint64_t end = uint64_t(start) + bytes.size();  // one past the last byte
  if (end > 0x1000000) return false;
  Cheats::CheatEngine& cheats = console.cheats();
  Cheats::CheatPlatformInterface* rom = cheats.platform;
  // Without a platform the size is 0, and since `end` is at least 1 here the ROM branch cannot be
  // taken. That is why `rom` is used there with no further null check.
  const uint32_t romSize = rom ? rom->romImageSize() : 0;
  if (end <= romSize) {
    // The patched words are collected first and written in a second loop, so a clash with an
    // enabled ROM cheat or a failed read refuses the injection before the image is touched.
    std::vector<std::pair<uint32_t, uint16_t>> words;
    // The ROM is handled in whole words, so an odd start is rounded down: two bytes at $201 touch
    // the words at $200 and $202, one half of each.
    for (uint32_t word = start & ~1u; word < end; word += 2) {
      // The engine would put its own saved word back over ours.
      for (const Cheats::CheatEntry& c : cheats.cheats)
        if (c.enabled && c.kind == Cheats::CheatKind::RomPatch && (c.address & 0xFFFFFE) == word)
          return false;
      uint16_t value = 0;
      if (!rom->readRom16(word, value)) return false;
      // Only addresses inside the injected range replace their half of the word; the other half
      // keeps what was read. The even address is the high byte: $4E for address $201 turns the
      // word $1234 at $200 into $124E.
      for (uint32_t a = std::max(word, start); a < std::min<uint64_t>(word + 2, end); ++a) {
        const uint8_t b = bytes[a - start];
        value = (a & 1) ? uint16_t((value & 0xFF00) | b) : uint16_t((value & 0x00FF) | b << 8);
      }
      words.emplace_back(word, value);
    }
    for (const auto& [word, value] : words)
      if (!rom->restoreRom16(word, value)) return false;
    // The image was changed without a bus write, and the 68000 prefetches instruction words, so
    // the console is told which bytes are new.
    console.notePrefetchHazard(start, uint32_t(bytes.size()));
  } else if ((start >= kMainRamStart) || (start >= kZ80RamStart && end <= kZ80RamEnd)) {
    if (!console.injectDebugBytes(start, bytes)) return false;
  } else {
    // A range that starts in the image, below $A00000, and runs past its end lands here too: the
    // bytes must fit one area as a whole.
    return false;
  }
  // Every byte is read back at its address, so a write that was accepted but does not show there
  // is reported as a failure.
  for (size_t i = 0; i < bytes.size(); ++i)
    if (console.bus.debugPeek8(start + uint32_t(i)) != bytes[i]) return false;
  return true;
}

// The result says whether the action belongs to this group, not whether it worked: a failed lookup
// or a refused edit also returns true and is explained in the status line. The range test relies
// on the enumerators from SetDebugLayers to BreakNow being contiguous, so a new action placed
// outside them is not dispatched here.
bool DebuggerRuntime::handleAction(const AppUI::Action& action, bool gameLoaded) {
  if (action.type < AppUI::SetDebugLayers || action.type > AppUI::BreakNow) return false;
  BreakpointManager& b = service.breakpoints;
  // Does nothing on a paused console, so the hook is told of a real change only. Hooks may be
  // unset, hence the test before each call.
  const auto pauseIfRunning = [&] {
    if (console.paused) return;
    pauseConsole();
    if (hooks.notifyPaused) hooks.notifyPaused();
  };
  // Each lookup that finds nothing says so and changes nothing.
  const auto notFound = [&](const char* text) {
    syncSnapshots();
    status(text);
  };
  switch (action.type) {
    case AppUI::SetDebugLayers:
      // The service's copy is set first, and the console and the panel both take theirs from it,
      // so the three agree.
      service.layerToggles = action.layers;
      console.setVDPDebugRenderConfig(service.layerToggles);
      panel.debuggerWorkspace.layers = service.layerToggles;
      status(UI::Text::DebuggerVideoLayersUpdated);
      return true;
    case AppUI::EditCram: {
      // The index is cut to 0-63 and the colour to the bits CRAM holds: $FFFF is queued as $EEE.
      // There is a single slot, so a second edit made before the first is applied replaces it.
      pendingCramWrite = {true, action.value & 0x3F, uint16_t(action.value2 & 0x0EEE)};
      const bool paused = console.paused;
      // A paused machine gets the write at once and the preview is taken again; on a running one
      // it stays queued.
      if (paused) {
        applyPendingDebugWrites();
        if (hooks.refreshPreviewCapture) hooks.refreshPreviewCapture();
      }
      // Index and colour are read back from the slot after it may have been applied, so
      // applyPendingDebugWrites must leave these two fields intact.
      status(paused ? UI::Text::AppliedCRAM : UI::Text::QueuedCRAM, unsigned(pendingCramWrite.index),
             unsigned(pendingCramWrite.colour));
      return true;
    }
    case AppUI::TraceVdpDma: {
      const uint16_t address = uint16_t(action.value2);
      const VDPDmaSourceTrace trace =
          service.traceVDPDmaSource(console, VDPDmaTargetMemory(action.value), address);
      if (trace.found)
        status(UI::Text::DMATraceVRAMROM, unsigned(address), trace.sourceAddress, trace.message.c_str());
      else
        status(UI::Text::DMATraceVRAM, unsigned(address), trace.message.c_str());
      return true;
    }
    case AppUI::SetDebuggerPaused:
      setConsolePaused(action.flag);
      // Only a resume drops the recorded stop and the raster crossing; a pause keeps them and
      // refreshes the picture instead.
      if (!action.flag) {
        clearStopAndRasterCrossing();
      } else {
        if (hooks.notifyPaused) hooks.notifyPaused();
        if (hooks.refreshPreviewCapture) hooks.refreshPreviewCapture();
      }
      syncSnapshots();
      status(action.flag ? UI::Text::DebuggerPaused : UI::Text::DebuggerResumed);
      return true;
    case AppUI::StepInstruction: {
      pauseIfRunning();
      // The order matters: the previous stop and any pending break are dropped before the step, so
      // they cannot be taken for its outcome, and queued edits go in first so that the instruction
      // runs on the edited machine.
      clearStopAndRasterCrossing();
      console.breakPending = false;
      applyPendingDebugWrites();
      stepInstruction();
      return true;
    }
    case AppUI::AddExecuteBreakpoint: {
      // Sampled before the add, which may itself take the last place. A refusal on a full list is
      // reported as full, even for an address already in it; a refusal with room left is reported
      // as a duplicate.
      const bool full = b.executeBreakpoints.size() >= kMaxExecuteBreakpoints;
      const bool added = b.addExecuteBreakpoint(uint32_t(action.value));
      if (added) saveSession();
      syncSnapshots();
      if (full && !added)
        status(UI::Text::ExecuteBreakpointsAreFullAtMost, kMaxExecuteBreakpoints);
      else
        status(added ? UI::Text::ExecuteBreakpointAdded : UI::Text::ExecuteBreakpointAlreadyExists);
      return true;
    }
    case AppUI::RemoveExecuteBreakpoint:
    case AppUI::SetExecuteBreakpointEnabled: {
      // Cut to 24 bits, so $FF001234 finds the entry for $001234. Entries must be stored in that
      // form to be found.
      const uint32_t address = uint32_t(action.value) & 0xFFFFFF;
      auto it =
          findBy(b.executeBreakpoints, [&](const ExecuteBreakpoint& e) { return e.address == address; });
      if (it == b.executeBreakpoints.end()) {
        notFound(UI::Text::ExecuteBreakpointNotFound);
        return true;
      }
      // Removal and switching share the lookup and the reporting. Erasing invalidates `it`, so the
      // lines below go by the action alone.
      if (action.type == AppUI::RemoveExecuteBreakpoint)
        b.executeBreakpoints.erase(it);
      else
        it->enabled = action.flag;
      saveSession();
      syncSnapshots();
      status(action.type == AppUI::RemoveExecuteBreakpoint ? UI::Text::ExecuteBreakpointRemoved
             : action.flag                                 ? UI::Text::ExecuteBreakpointEnabled
                                                           : UI::Text::ExecuteBreakpointDisabled);
      return true;
    }
    case AppUI::AddExpressionBreakpoint:
      // An id of 0 means the entry was refused. The list is unchanged then, so the session is not
      // saved.
      if (b.addExpressionBreakpoint(action.text) == 0) {
        status(UI::Text::ExpressionBreakpointsAreFullAtMost, kMaxExpressionBreakpoints);
        return true;
      }
      saveSession();
      syncSnapshots();
      status(UI::Text::ExpressionBreakpointAdded);
      return true;
    case AppUI::RemoveExpressionBreakpoint:
    case AppUI::SetExpressionBreakpointEnabled: {
      // Entries are named by id and not by list position, so erasing one does not change which
      // entry a later action means.
      const uint32_t id = uint32_t(action.value);
      auto it = findBy(b.expressionBreakpoints, [&](const ExpressionBreakpoint& e) { return e.id == id; });
      if (it == b.expressionBreakpoints.end()) {
        notFound(UI::Text::ExpressionBreakpointNotFound);
        return true;
      }
      if (action.type == AppUI::RemoveExpressionBreakpoint)
        b.expressionBreakpoints.erase(it);
      else
        it->enabled = action.flag;
      saveSession();
      syncSnapshots();
      status(action.type == AppUI::RemoveExpressionBreakpoint ? UI::Text::ExpressionBreakpointRemoved
             : action.flag                                    ? UI::Text::ExpressionBreakpointEnabled
                                                              : UI::Text::ExpressionBreakpointDisabled);
      return true;
    }
    case AppUI::AddRasterBreakpoint: {
      VDP::DebugRasterTarget mapped;
      // The mapping is made now, with the VDP as it stands, and the target keeps the result beside
      // the picked pixel. A pixel outside the active display has no beam position, so nothing is
      // added.
      if (!console.vdp->debugMapActivePixelToRasterTarget(action.value, action.value2, mapped)) {
        status(UI::Text::RasterPixelIsOutsideTheActiveDisplay);
        return true;
      }
      RasterBreakpointTarget target;
      target.displayX = action.value;
      target.displayY = action.value2;
      target.scanline = mapped.line;
      target.lineMclk = mapped.lineMclk;
      target.hCounter = mapped.hCounter;
      target.vCounter = mapped.vCounter;
      if (b.addRasterBreakpoint(target) == 0) {
        status(UI::Text::RasterBreakpointsAreFullAtMost, kMaxRasterBreakpoints);
        return true;
      }
      saveSession();
      syncSnapshots();
      status(UI::Text::RasterBreakpointAdded);
      return true;
    }
    case AppUI::RemoveRasterBreakpoint:
    case AppUI::SetRasterBreakpointEnabled: {
      const uint32_t id = uint32_t(action.value);
      auto it = findBy(b.rasterBreakpoints, [&](const RasterBreakpoint& e) { return e.id == id; });
      if (it == b.rasterBreakpoints.end()) {
        notFound(UI::Text::RasterBreakpointNotFound);
        return true;
      }
      if (action.type == AppUI::RemoveRasterBreakpoint) {
        b.rasterBreakpoints.erase(it);
        // The crossing state may concern the entry just erased, so it goes too. Switching an entry
        // on or off keeps it.
        service.clearRasterCrossing();
      } else {
        it->enabled = action.flag;
      }
      saveSession();
      syncSnapshots();
      status(action.type == AppUI::RemoveRasterBreakpoint ? UI::Text::RasterBreakpointRemoved
             : action.flag                                ? UI::Text::RasterBreakpointEnabled
                                                          : UI::Text::RasterBreakpointDisabled);
      return true;
    }
    case AppUI::AddMemoryBreakpoint: {
      // Any text other than "read" and "readwrite", an empty one included, gives a write
      // breakpoint.
      const MemoryBreakpointAccess access = action.text == "read"        ? MemoryBreakpointAccess::Read
                                            : action.text == "readwrite" ? MemoryBreakpointAccess::ReadWrite
                                                                         : MemoryBreakpointAccess::Write;
      const uint32_t region = uint32_t(action.value);
      const uint32_t start = uint32_t(action.value2);
      // An empty end text watches the start address alone. The text is read as hexadecimal: "10"
      // means $10, not ten.
      const uint32_t end = action.text2.empty() ? start : parseHexPrefix(action.text2);
      // Tested before the cast to the enum. A negative action value has become a huge unsigned one
      // by now and is refused here as well.
      if (region > 5) {
        status(UI::Text::UnsupportedMemoryBreakpointRegion);
        return true;
      }
      const uint32_t id = b.addMemoryBreakpoint(MemoryDebugRegion(region), start, end, access);
      if (id == 0) {
        if (b.memoryBreakpoints.size() >= kMaxMemoryBreakpoints)
          status(UI::Text::MemoryBreakpointsAreFullAtMost, kMaxMemoryBreakpoints);
        else
          status(UI::Text::FailedToAddMemoryBreakpoint);
        return true;
      }
      saveSession();
      // Unlike the other kinds, memory breakpoints have observers that must follow the list, so
      // this call belongs after each change to it.
      syncMemoryBreakpointObservers();
      syncSnapshots();
      status(UI::Text::MemoryBreakpointAddedId, id);
      return true;
    }
    case AppUI::EditMemory: {
      if (!gameLoaded || !console.paused) {
        status(UI::Text::PauseALoadedGameToEditMemory);
        return true;
      }
      // `text` holds the new bytes and `text2` those the memory is expected to hold now. Both must
      // parse, be non-empty and have the same length, since an edit replaces bytes one for one.
      const MemoryEditHexParse replacement = parseMemoryEditHex(action.text);
      const MemoryEditHexParse expected = parseMemoryEditHex(action.text2);
      if (!replacement.error.empty() || !expected.error.empty() || replacement.bytes.empty() ||
          expected.bytes.empty() || replacement.bytes.size() != expected.bytes.size()) {
        status(UI::Text::InvalidMemoryEditBytes);
        return true;
      }
      // The expected bytes go along so that the write can be refused when the memory no longer
      // holds them, instead of overwriting a newer value.
      if (!console.writeDebugMemoryBytes(MemoryDebugRegion(action.value), uint32_t(action.value2),
                                         expected.bytes, replacement.bytes)) {
        syncSnapshots();
        status(UI::Text::MemoryEditRejectedAddressOrOriginalBytesChanged);
        return true;
      }
      // The rewind history must agree with the edited machine: fold the
      // edit into the current frame's checkpoint, else forget the history.
      const char* suffix = UI::tr(UI::Text::RewindHistoryCleared);
      const RewindCheckpoint* newest = nullptr;
      // Finds the latest checkpoint that is not ahead of the current frame. At frame 500 with
      // checkpoints 480 and 490 it picks 490, which is not the current frame, so the history is
      // cleared; with one at 500 that one is captured again.
      for (const RewindCheckpoint& c : rewind.fine)
        if (c.frame <= console.frameCount && (!newest || c.frame > newest->frame)) newest = &c;
      // The recapture is tried only for a checkpoint of this very frame. An unset hook or a failed
      // recapture also ends in clearing the history.
      if (newest && newest->frame == console.frameCount && hooks.recaptureCurrentCheckpoint &&
          hooks.recaptureCurrentCheckpoint())
        suffix = "";
      else
        rewind.clear();
      syncSnapshots();
      status(UI::Text::EditedMemoryByteSGameImageUpdatesOnNextFrame, replacement.bytes.size(), suffix);
      return true;
    }
    case AppUI::RemoveMemoryBreakpoint:
    case AppUI::SetMemoryBreakpointEnabled: {
      const uint32_t id = uint32_t(action.value);
      auto it = findBy(b.memoryBreakpoints, [&](const MemoryBreakpoint& e) { return e.id == id; });
      const bool found = it != b.memoryBreakpoints.end();
      if (found) {
        if (action.type == AppUI::RemoveMemoryBreakpoint)
          b.memoryBreakpoints.erase(it);
        else
          it->enabled = action.flag;
        saveSession();
      }
      // Done for an unknown id too, so observers and snapshots are brought in line with the list
      // either way; the session is saved only when an entry was found.
      syncMemoryBreakpointObservers();
      syncSnapshots();
      status(!found                                         ? UI::Text::MemoryBreakpointNotFound
             : action.type == AppUI::RemoveMemoryBreakpoint ? UI::Text::MemoryBreakpointRemoved
             : action.flag                                  ? UI::Text::MemoryBreakpointEnabled
                                                            : UI::Text::MemoryBreakpointDisabled);
      return true;
    }
    case AppUI::InjectAssembly: {
      if (!gameLoaded) {
        status(UI::Text::LoadAROMBeforeInjectingAssembly);
        return true;
      }
      // The whole text is parsed before anything is written, so a mistake in it leaves the machine
      // as it was. No pause is required here, unlike for EditMemory.
      const AssemblyInjectionResult parsed = parseAssemblyInjection(action.text);
      if (!parsed.ok) {
        status(parsed.error.empty() ? UI::Text::AssemblyParseFailed : parsed.error.c_str());
        return true;
      }
      if (!injectAssemblyBytes(console, uint32_t(action.value), parsed.bytes)) {
        status(UI::Text::AssemblyInjectionFailed);
        return true;
      }
      if (hooks.refreshPreviewCapture) hooks.refreshPreviewCapture();
      syncSnapshots();
      // Shows the address cut to 24 bits, the way injectAssemblyBytes used it.
      status(UI::Text::InjectedBytesAt, parsed.bytes.size(), uint32_t(action.value) & 0xFFFFFF);
      return true;
    }
    case AppUI::RunToBreakpoint: {
      pauseIfRunning();
      // Disabled entries do not count. With none enabled the action ends without a run, but the
      // machine stays paused and the previous stop is already cleared.
      const bool anyEnabled = std::any_of(b.executeBreakpoints.begin(), b.executeBreakpoints.end(),
                                          [](const ExecuteBreakpoint& e) { return e.enabled; });
      clearStopAndRasterCrossing();
      if (!anyEnabled) {
        syncSnapshots();
        status(UI::Text::NoEnabledExecuteBreakpoints);
        return true;
      }
      // Cleared only once the run is certain to start; the early return above leaves a pending
      // break alone.
      console.breakPending = false;
      const RunUntilExecuteBreakpointResult result = service.runUntilExecuteBreakpoint(console, 100000);
      if (result.running) {
        // The game runs on; the frame whose probe ends the run pauses it and
        // says why. Resuming ends any run, so this one is kept across it.
        const RunToExecuteBreakpoint run = service.runToBreakpoint;
        setConsolePaused(false);
        service.runToBreakpoint = run;
        syncSnapshots();
        status(UI::Text::DebuggerResumed);
        return true;
      }
      // The run ended within the call, so the machine is still paused: the picture is taken again
      // and the status line tells the stop.
      if (hooks.refreshPreviewCapture) hooks.refreshPreviewCapture();
      syncSnapshots();
      setStatusForStopInfo();
      return true;
    }
    case AppUI::BreakNow: {
      // Unlike pauseIfRunning, this also notifies when the console was paused already, so a
      // repeated break is reported anew.
      pauseConsole();
      if (hooks.notifyPaused) hooks.notifyPaused();
      // Between frames: an instruction the frame left half done is named.
      const uint32_t pc = shownM68KState(console).pc & 0xFFFFFF;
      // Recorded before the snapshots are synced, so that they are made with this stop in place.
      service.stop = {DebuggerStopReason::ManualBreak, pc, 0};
      syncSnapshots();
      status(UI::Text::DebuggerBreakAt, pc);
      return true;
    }
  }
  // The cases above all return by themselves. This serves only a type inside the range that has no
  // case, which counts as handled.
  return true;
}
