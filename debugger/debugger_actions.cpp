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
#include "video/vdp.h"

namespace {

std::string hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Text2 of AddMemoryBreakpoint (119): base 16, an optional "0x", digits up to the first
// other character.
uint32_t parseHexPrefix(const std::string& text) {
  return uint32_t(std::strtoul(text.c_str(), nullptr, 16));
}

template <class List, class Key>
auto findBy(List& list, Key key) {
  return std::find_if(list.begin(), list.end(), [&](const auto& e) { return key(e); });
}

// A kind's list at its cap refuses the add.
std::string listFull(const char* kind, size_t cap) {
  return std::string(kind) + " breakpoints are full (at most " + std::to_string(cap) + ")";
}

constexpr uint32_t kMainRamStart = 0xE00000;
constexpr uint32_t kZ80RamStart = 0xA00000, kZ80RamEnd = 0xA04000;

}  // namespace

// Injection: bytes inside the loaded ROM image go into the image through
// the cheat engine's ROM words, since the 68000 bus ignores writes to the
// cartridge ROM; Main RAM and Z80 RAM go through the bus. Anything else
// (the I/O and VDP ranges hold live registers) is refused.
static bool injectAssemblyBytes(Genesis& console, uint32_t address, const std::vector<uint8_t>& bytes) {
  if (bytes.empty() || console.m68kSuspended()) return false;
  const uint32_t start = address & 0xFFFFFF;
  const uint64_t end = uint64_t(start) + bytes.size();  // one past the last byte
  if (end > 0x1000000) return false;
  Cheats::CheatEngine& cheats = console.cheats();
  Cheats::CheatPlatformInterface* rom = cheats.platform;
  const uint32_t romSize = rom ? rom->romImageSize() : 0;
  if (end <= romSize) {
    std::vector<std::pair<uint32_t, uint16_t>> words;
    for (uint32_t word = start & ~1u; word < end; word += 2) {
      // The engine would put its own saved word back over ours.
      for (const Cheats::CheatEntry& c : cheats.cheats)
        if (c.enabled && c.kind == Cheats::CheatKind::RomPatch && (c.address & 0xFFFFFE) == word)
          return false;
      uint16_t value = 0;
      if (!rom->readRom16(word, value)) return false;
      for (uint32_t a = std::max(word, start); a < std::min<uint64_t>(word + 2, end); ++a) {
        const uint8_t b = bytes[a - start];
        value = (a & 1) ? uint16_t((value & 0xFF00) | b) : uint16_t((value & 0x00FF) | b << 8);
      }
      words.emplace_back(word, value);
    }
    for (const auto& [word, value] : words)
      if (!rom->restoreRom16(word, value)) return false;
    console.notePrefetchHazard(start, uint32_t(bytes.size()));
  } else if ((start >= kMainRamStart) || (start >= kZ80RamStart && end <= kZ80RamEnd)) {
    if (!console.injectDebugBytes(start, bytes)) return false;
  } else {
    return false;
  }
  for (size_t i = 0; i < bytes.size(); ++i)
    if (console.bus.debugPeek8(start + uint32_t(i)) != bytes[i]) return false;
  return true;
}

bool DebuggerRuntime::handleAction(const AppUI::Action& action, bool gameLoaded) {
  if (action.type < AppUI::SetDebugLayers || action.type > AppUI::BreakNow) return false;
  BreakpointManager& b = service.breakpoints;
  const auto pauseIfRunning = [&] {
    if (console.paused) return;
    pauseConsole();
    if (hooks.notifyPaused) hooks.notifyPaused();
  };
  // Each lookup that finds nothing says so and changes nothing.
  const auto notFound = [&](const char* kind) {
    syncSnapshots();
    status(std::string(kind) + " breakpoint not found");
  };
  switch (action.type) {
    case AppUI::SetDebugLayers:
      service.layerToggles = action.layers;
      console.setVDPDebugRenderConfig(service.layerToggles);
      panel.debuggerWorkspace.layers = service.layerToggles;
      status("Debugger video layers updated");
      return true;
    case AppUI::EditCram: {
      pendingCramWrite = {true, action.value & 0x3F, uint16_t(action.value2 & 0x0EEE)};
      const bool paused = console.paused;
      if (paused) {
        applyPendingDebugWrites();
        if (hooks.refreshPreviewCapture) hooks.refreshPreviewCapture();
      }
      status(std::string(paused ? "Applied CRAM $" : "Queued CRAM $") +
             hex(uint32_t(pendingCramWrite.index), 2) + " = $" + hex(pendingCramWrite.colour, 4));
      return true;
    }
    case AppUI::TraceVdpDma: {
      const uint16_t address = uint16_t(action.value2);
      const VDPDmaSourceTrace trace =
          service.traceVDPDmaSource(console, VDPDmaTargetMemory(action.value), address);
      if (trace.found)
        status("DMA trace VRAM $" + hex(address, 4) + " -> ROM $" + hex(trace.sourceAddress, 6) + " (" +
               trace.message + ")");
      else
        status("DMA trace VRAM $" + hex(address, 4) + ": " + trace.message);
      return true;
    }
    case AppUI::SetDebuggerPaused:
      setConsolePaused(action.flag);
      if (!action.flag) {
        clearStopAndRasterCrossing();
      } else {
        if (hooks.notifyPaused) hooks.notifyPaused();
        if (hooks.refreshPreviewCapture) hooks.refreshPreviewCapture();
      }
      syncSnapshots();
      status(action.flag ? "Debugger paused" : "Debugger resumed");
      return true;
    case AppUI::StepInstruction: {
      pauseIfRunning();
      clearStopAndRasterCrossing();
      console.breakPending = false;
      applyPendingDebugWrites();
      stepInstruction();
      return true;
    }
    case AppUI::AddExecuteBreakpoint: {
      const bool full = b.executeBreakpoints.size() >= kMaxExecuteBreakpoints;
      const bool added = b.addExecuteBreakpoint(uint32_t(action.value));
      if (added) saveSession();
      syncSnapshots();
      status(added  ? "Execute breakpoint added"
             : full ? listFull("Execute", kMaxExecuteBreakpoints)
                    : "Execute breakpoint already exists");
      return true;
    }
    case AppUI::RemoveExecuteBreakpoint:
    case AppUI::SetExecuteBreakpointEnabled: {
      const uint32_t address = uint32_t(action.value) & 0xFFFFFF;
      auto it =
          findBy(b.executeBreakpoints, [&](const ExecuteBreakpoint& e) { return e.address == address; });
      if (it == b.executeBreakpoints.end()) {
        notFound("Execute");
        return true;
      }
      if (action.type == AppUI::RemoveExecuteBreakpoint)
        b.executeBreakpoints.erase(it);
      else
        it->enabled = action.flag;
      saveSession();
      syncSnapshots();
      status(action.type == AppUI::RemoveExecuteBreakpoint ? "Execute breakpoint removed"
             : action.flag                                 ? "Execute breakpoint enabled"
                                                           : "Execute breakpoint disabled");
      return true;
    }
    case AppUI::AddExpressionBreakpoint:
      if (b.addExpressionBreakpoint(action.text) == 0) {
        status(listFull("Expression", kMaxExpressionBreakpoints));
        return true;
      }
      saveSession();
      syncSnapshots();
      status("Expression breakpoint added");
      return true;
    case AppUI::RemoveExpressionBreakpoint:
    case AppUI::SetExpressionBreakpointEnabled: {
      const uint32_t id = uint32_t(action.value);
      auto it = findBy(b.expressionBreakpoints, [&](const ExpressionBreakpoint& e) { return e.id == id; });
      if (it == b.expressionBreakpoints.end()) {
        notFound("Expression");
        return true;
      }
      if (action.type == AppUI::RemoveExpressionBreakpoint)
        b.expressionBreakpoints.erase(it);
      else
        it->enabled = action.flag;
      saveSession();
      syncSnapshots();
      status(action.type == AppUI::RemoveExpressionBreakpoint ? "Expression breakpoint removed"
             : action.flag                                    ? "Expression breakpoint enabled"
                                                              : "Expression breakpoint disabled");
      return true;
    }
    case AppUI::AddRasterBreakpoint: {
      VDP::DebugRasterTarget mapped;
      if (!console.vdp->debugMapActivePixelToRasterTarget(action.value, action.value2, mapped)) {
        status("Raster pixel is outside the active display");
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
        status(listFull("Raster", kMaxRasterBreakpoints));
        return true;
      }
      saveSession();
      syncSnapshots();
      status("Raster breakpoint added");
      return true;
    }
    case AppUI::RemoveRasterBreakpoint:
    case AppUI::SetRasterBreakpointEnabled: {
      const uint32_t id = uint32_t(action.value);
      auto it = findBy(b.rasterBreakpoints, [&](const RasterBreakpoint& e) { return e.id == id; });
      if (it == b.rasterBreakpoints.end()) {
        notFound("Raster");
        return true;
      }
      if (action.type == AppUI::RemoveRasterBreakpoint) {
        b.rasterBreakpoints.erase(it);
        service.clearRasterCrossing();
      } else {
        it->enabled = action.flag;
      }
      saveSession();
      syncSnapshots();
      status(action.type == AppUI::RemoveRasterBreakpoint ? "Raster breakpoint removed"
             : action.flag                                ? "Raster breakpoint enabled"
                                                          : "Raster breakpoint disabled");
      return true;
    }
    case AppUI::AddMemoryBreakpoint: {
      const MemoryBreakpointAccess access = action.text == "read"        ? MemoryBreakpointAccess::Read
                                            : action.text == "readwrite" ? MemoryBreakpointAccess::ReadWrite
                                                                         : MemoryBreakpointAccess::Write;
      const uint32_t region = uint32_t(action.value);
      const uint32_t start = uint32_t(action.value2);
      const uint32_t end = action.text2.empty() ? start : parseHexPrefix(action.text2);
      if (region > 5) {
        status("Unsupported memory breakpoint region");
        return true;
      }
      const uint32_t id = b.addMemoryBreakpoint(MemoryDebugRegion(region), start, end, access);
      if (id == 0) {
        status(b.memoryBreakpoints.size() >= kMaxMemoryBreakpoints ? listFull("Memory", kMaxMemoryBreakpoints)
                                                                   : "Failed to add memory breakpoint");
        return true;
      }
      saveSession();
      syncMemoryBreakpointObservers();
      syncSnapshots();
      status("Memory breakpoint added (id " + std::to_string(id) + ")");
      return true;
    }
    case AppUI::EditMemory: {
      if (!gameLoaded || !console.paused) {
        status("Pause a loaded game to edit memory");
        return true;
      }
      const MemoryEditHexParse replacement = parseMemoryEditHex(action.text);
      const MemoryEditHexParse expected = parseMemoryEditHex(action.text2);
      if (!replacement.error.empty() || !expected.error.empty() || replacement.bytes.empty() ||
          expected.bytes.empty() || replacement.bytes.size() != expected.bytes.size()) {
        status("Invalid memory edit bytes");
        return true;
      }
      if (!console.writeDebugMemoryBytes(MemoryDebugRegion(action.value), uint32_t(action.value2),
                                         expected.bytes, replacement.bytes)) {
        syncSnapshots();
        status("Memory edit rejected: address or original bytes changed");
        return true;
      }
      // The rewind history must agree with the edited machine: fold the
      // edit into the current frame's checkpoint, else forget the history.
      std::string suffix = "; rewind history cleared";
      const RewindCheckpoint* newest = nullptr;
      for (const RewindCheckpoint& c : rewind.fine)
        if (c.frame <= console.frameCount && (!newest || c.frame > newest->frame)) newest = &c;
      if (newest && newest->frame == console.frameCount && hooks.recaptureCurrentCheckpoint &&
          hooks.recaptureCurrentCheckpoint())
        suffix.clear();
      else
        rewind.clear();
      syncSnapshots();
      status("Edited " + std::to_string(replacement.bytes.size()) +
             " memory byte(s); game image updates on next frame" + suffix);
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
      syncMemoryBreakpointObservers();
      syncSnapshots();
      status(!found                                         ? "Memory breakpoint not found"
             : action.type == AppUI::RemoveMemoryBreakpoint ? "Memory breakpoint removed"
             : action.flag                                  ? "Memory breakpoint enabled"
                                                            : "Memory breakpoint disabled");
      return true;
    }
    case AppUI::InjectAssembly: {
      if (!gameLoaded) {
        status("Load a ROM before injecting assembly");
        return true;
      }
      const AssemblyInjectionResult parsed = parseAssemblyInjection(action.text);
      if (!parsed.ok) {
        status(parsed.error.empty() ? "Assembly parse failed" : parsed.error);
        return true;
      }
      if (!injectAssemblyBytes(console, uint32_t(action.value), parsed.bytes)) {
        status("Assembly injection failed");
        return true;
      }
      if (hooks.refreshPreviewCapture) hooks.refreshPreviewCapture();
      syncSnapshots();
      status("Injected " + std::to_string(parsed.bytes.size()) + " bytes at $" +
             hex(uint32_t(action.value) & 0xFFFFFF, 6));
      return true;
    }
    case AppUI::RunToBreakpoint: {
      pauseIfRunning();
      const bool anyEnabled = std::any_of(b.executeBreakpoints.begin(), b.executeBreakpoints.end(),
                                          [](const ExecuteBreakpoint& e) { return e.enabled; });
      clearStopAndRasterCrossing();
      if (!anyEnabled) {
        syncSnapshots();
        status("No enabled execute breakpoints");
        return true;
      }
      console.breakPending = false;
      const RunUntilExecuteBreakpointResult result = service.runUntilExecuteBreakpoint(console, 100000);
      if (result.running) {
        // The game runs on; the frame whose probe ends the run pauses it and
        // says why. Resuming ends any run, so this one is kept across it.
        const RunToExecuteBreakpoint run = service.runToBreakpoint;
        setConsolePaused(false);
        service.runToBreakpoint = run;
        syncSnapshots();
        status("Debugger resumed");
        return true;
      }
      if (hooks.refreshPreviewCapture) hooks.refreshPreviewCapture();
      syncSnapshots();
      setStatusForStopInfo();
      return true;
    }
    case AppUI::BreakNow:
      pauseConsole();
      if (hooks.notifyPaused) hooks.notifyPaused();
      service.stop = {DebuggerStopReason::ManualBreak, console.programCounter() & 0xFFFFFF, 0};
      syncSnapshots();
      status("Debugger break at $" + hex(console.programCounter() & 0xFFFFFF, 6));
      return true;
  }
  return true;
}
