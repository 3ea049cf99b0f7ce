#pragma once
// The whole emulated console: owns the processors, the VDP, the Bus, the
// cartridge and the sound chips, wires them together once, resets them
// together and runs them frame by frame in master clocks.
//
// Two libraries define its members, and each group below says which:
// zd_machine (machine/*.cpp) the wiring, scheduling, clocking and the
// shell's face; zd_session (session/*.cpp, above zd_state, since it
// builds the add-on boards and runs the state streams) the constructor and
// destructor, media and add-on loads, battery files, discs, save states and
// slots, and the cheat file. A program that builds a console links
// zd_session; a library below zd_state may call only zd_machine's members.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings_types.h"
#include "config/storage_paths.h"
#include "cpu/clock_limit.h"
#include "cpu/m68k.h"
#include "cpu/z80.h"
#include "machine/audio_output.h"
#include "machine/bus.h"
#include "machine/mcd_main_window.h"
#include "machine/psg.h"
#include "machine/ym2612.h"
#include "media/battery_save.h"
#include "media/cartridge.h"
#include "media/svp_cartridge_hardware.h"
#include "video/vdp_debug.h"
#include "video/vdp_output.h"
#include "video/video_standard.h"

class MegaCdHardware;
class ThirtyTwoXHardware;

namespace Cheats {
class CheatEngine;
}
class GenesisCheatPlatformBridge;
class VDP;
class LockOnCartridgeHardware;
class McdDisc;
struct McdBiosLoadResult;
struct MarsBootRomLoadResult;
// The add-ons' own headers name the regions; the console only keeps one.
enum class McdBiosRegion : uint8_t;

class Genesis {
 public:
  using AudioConsoleModel = AudioOutput::ConsoleModel;

  // ---- Building the console [zd_session] ----
  Genesis();
  ~Genesis();
  Genesis(const Genesis&) = delete;
  Genesis& operator=(const Genesis&) = delete;

  // ---- Running [zd_machine] ----
  void reset(ConsoleResetKind kind);
  void runFrame();
  bool step();

  // ---- Media, add-on images and their folders [zd_session] ----
  // Raw ROM bytes (tests, the headless runner); ends with a power-on reset.
  bool loadROMBytes(std::span<const uint8_t> bytes);
  // A ROM file through the cartridge loader; ends with a power-on reset.
  bool loadROM(const char* path);
  // Sonic & Knuckles (lower) with a cartridge locked on top (upper); ends
  // like loadROM.
  bool loadLockOn(const char* lowerPath, const char* upperPath);
  void setCartridgeHardwareDirectory(const std::string& configured);
  // Folders of the 32X boot ROMs and the Mega-CD BIOS (empty: the defaults).
  void setMarsBiosDirectory(const std::string& configured);
  void setMcdBiosDirectory(const std::string& configured);
  bool loadMarsBootRomsFromConfiguredDirectory(MarsBootRomLoadResult& out);

  // ---- Battery saves, per-game names and the add-on boards [zd_session] ----
  std::string sessionRomIdentity() const;
  std::string romStorageStem(size_t maxLength) const;
  std::string persistentMemoryStorageStem() const;
  std::filesystem::path persistentMemoryPath() const;
  bool loadPersistentMemory(std::string* error);
  bool loadCartridgePersistentMemory(std::string* error);
  bool savePersistentMemory(std::string* error) const;
  bool saveCartridgePersistentMemory(std::string* error) const;
  std::string consumePersistentMemoryLoadWarning();
  // The cartridge whose save device is battery-backed: the locked-on one
  // under lock-on, else the console's own.
  const Cartridge& persistentCartridge() const;
  Cartridge& persistentCartridge();
  // Removes the SVP hardware from the Bus and frees it.
  void clearSvpHardware();
  // Takes every add-on (SVP, lock-on) off the Bus and frees it.
  void clearCartridgeHardware();
  // Builds a Mega-CD board from a BIOS image (replacing any board) and plugs
  // it into the Bus's Mega-CD window and clocked slot 1.
  void installMcdHardware(std::vector<uint8_t> bios);
  // Takes the Mega-CD board off the Bus and frees it.
  void clearMcdHardware();
  // Builds a 32X board for a ROM (replacing any board), gives it boot ROMs
  // (source's, or roms; with neither it has none) and plugs it into the
  // cartridge-hardware slot and clocked slot 0.
  void installMarsHardware(const std::vector<uint8_t>& rom, const ThirtyTwoXHardware* source,
                           const MarsBootRomLoadResult* roms);
  void applyMarsBootRomsToHardware(const MarsBootRomLoadResult& roms);
  void clearMarsHardware();
  // Leaves the console with no cartridge, no add-ons and no cheats, reset
  // as at power-on.
  void unloadROM();

  // ---- Mega-CD discs and the disc-only boot [zd_session] ----
  // (bytes done, bytes total) while an archive is extracted.
  using DiscProgress = std::function<void(uint64_t, uint64_t)>;
  // Stages a disc image or an archive holding one (extracted under
  // getConfigDir()/"disc_cache") and mounts it in an installed board; an empty
  // path ejects. A failure keeps the staged disc.
  bool loadMcdDisc(const std::string& path, const DiscProgress& progress = {});
  // Boots the Mega-CD BIOS without a cartridge, the staged disc in the drive.
  bool bootMcdBios(std::optional<McdBiosRegion> region, VideoStandardMode mode);
  // Stages the disc and boots; a failure leaves the console as it was.
  bool loadDiscAndBoot(const std::string& path, std::optional<McdBiosRegion> region, VideoStandardMode mode,
                       const DiscProgress& progress = {});
  // Stages `path` (when given) and closes an open tray.
  bool closeMcdTray(const std::string& path);
  // The shell's fresh-console loads: a staged disc and its extraction folder
  // are put aside or carried over without removing a folder still in use.
  void stashStagedMcdDisc();
  void restoreStashedMcdDisc();
  void discardStashedMcdDisc();
  void discardPreflightMcdDisc();
  void adoptMcdArchiveCacheForPreflightFrom(Genesis& other);
  const McdDisc* stagedMcdDisc() const { return stagedDisc.get(); }

  // ---- Mega-CD battery files [zd_session] ----
  std::string mcdBiosStorageStem() const;
  std::string mcdStorageStem() const;
  std::filesystem::path mcdBackupRamPath() const;
  std::filesystem::path mcdRamCartPath() const;
  bool loadMcdBackupRamSidecar(std::string* error);
  bool loadMcdRamCartSidecar(std::string* error);
  bool saveMcdBackupRamSidecar(std::string* error) const;
  bool saveMcdRamCartSidecar(std::string* error) const;

  // ---- Settings, input and the debugger's doors [zd_machine] ----
  void setVideoStandard(VideoStandard standard);
  void setAudioSampleRate(int rate);
  void setAudioConsoleModel(AudioConsoleModel model);
  void setButton(int port, int button, bool pressed);
  // Plugs a device into a controller port (0 or 1) and applies its light-gun
  // calibration with the user offsets, the pair every caller needs.
  void setPortDevice(int port, IoDeviceType type);
  IoDeviceType portDevice(int port) const;
  // Stores the port device's calibration combined with the user offsets.
  void applyLightgunCalibration(int port);
  void applyLightgunCalibrationForAllPorts();
  void setDebuggerInstrumentationEnabled(bool enabled);
  // The debugger's probe, called after every instruction while installed;
  // given PC stops, only after one that leaves the PC at a stop, and the
  // console otherwise runs as fast as without a probe. The stops outlive
  // the probe's installation.
  void setDynamicBreakpointProbe(bool (*probe)(void*), void* context,
                                 const zudarodi::M68KPcStops* stops = nullptr);
  void setVDPDebugRenderConfig(const VDPDebugRenderConfig& config);
  void writeDebugCRAMEntry(int index, uint16_t value);
  // Debugger writes through the Bus (refused while the 68000 waits on an access).
  bool injectDebugBytes(uint32_t address, std::span<const uint8_t> bytes);
  // The 68000 is inside an instruction it took up again after a bus wait.
  bool m68kSuspended() const;
  // Bytes changed from outside may already sit in the 68000's prefetch:
  // logs the overlap and makes the CPU fetch again.
  void notePrefetchHazard(uint32_t address, uint32_t length);
  // Compare-and-write on a paused console; regions 1-5 of MemoryDebugRegion.
  bool writeDebugMemoryBytes(MemoryDebugRegion region, uint32_t address, std::span<const uint8_t> expected,
                             std::span<const uint8_t> replacement);
  uint32_t masterClockHz() const;

  // ---- Sound-side clocking [zd_machine] ----
  void advanceAudioToLineMclk(int lineMclk, bool allowRunahead);
  void advanceElapsedMaster(int mclk);
  void settleZ80ToAudioTime();
  // The sound side brought to a 68000 read that the direct window's door
  // serves past where the Z80 has run to: the call the whole path would
  // make there. False when the Z80 reached the 68000's side or the VDP's
  // ports on the way (the whole path then finds the sound side there).
  bool advanceAudioForDoor(int lineMclk);
  // The same for a 68000 access the direct window finds past where the Z80
  // has run to, beside a Mega-CD board that keeps its answer that where the
  // frontier's steps end changes nothing: false when a Z80 access on the
  // way brought anything up (the VDP, the board, the 68000's side), the
  // accesses the board cannot see leaving no mark there.
  bool advanceAudioBesideQuietBoard(int lineMclk);
  // Whether that call to lineMclk would run nothing of the Z80 (and so could
  // not be refused): inside the unseen run-ahead, up to where the Z80 stands
  // past its status reads, with no board mark left to pass.
  bool quietBoardAdvanceRunsNoZ80(int lineMclk) const {
    return !span.open && runaheadLive && runaheadUnseen && runaheadMarkCursor == runaheadMarkCount &&
           lineMclk <= (aheadReadCount > 0 ? z80AheadMclk : z80SpeculativeMclk);
  }
  // The same on the console alone, for an access past where the run-ahead
  // would have ended at a YM2612 status read but not past where the Z80
  // stands: the call the whole path would make there, which passes the
  // reads and runs nothing of the Z80. False (nothing done) anywhere else.
  bool advanceAudioPastStatusReads(int lineMclk);
  // The same beside a busy Mega-CD board, inside the unseen run-ahead that
  // logs the board's marks, short of where the Z80 stands: the call passes
  // the reads and hands the board the marks on the way (none where
  // `marksAllowed` is false: then it does nothing, and sets `marksInTheWay`
  // where only marks refused it).
  bool advanceAudioPastStatusReadsBesideBusyBoard(int lineMclk, bool marksAllowed, bool& marksInTheWay);
  void syncAudioToM68KAccess(int32_t accessCycle);
  // The developer mode's frame-end traces (GENESIS_LOG_FRAMES, GENESIS_LOG_Z80_AUDIO).
  void traceFrameEnd();
  // The scheduler's side of the timing trace (GENESIS_LOG_MEGA_TIMING): where
  // the 68000 stands in the line at its start and when an interrupt is raised.
  void traceMegaCpu(const char* tag, int position, int budget, int vintMclk) const;
  // GENESIS_LOG_HINT_TIMING: an H-interrupt raised before the line's first chunk or after one.
  void traceHintRaise(const char* tag, int position) const;
  void syncYMBeforeWrite();
  void syncHardwareToZ80Access(bool boardSees = true);
  void flushDeferredYM();
  void clockZ80AndYM(int m68kCycles);
  void traceZ80YMRead(uint16_t address, uint8_t status);
  void traceZ80YMWrite(uint16_t address, uint8_t value, bool isData);
  void traceZ80PSGWrite(uint8_t value);
  // Z80 cycles run inside the open advance span up to the current access.
  int z80SpanPosition() const;
  // Catches the PSG up to the Z80's position inside an open span.
  void catchUpPsgToZ80();

  // ---- Audio output [zd_machine] ----
  void finalizeScanlineAudio(bool profiling);

  // ---- The finished frame, for the shell and the headless runner [zd_machine] ----
  struct FramePicture {
    const uint32_t* pixels = nullptr;  // 0x00RRGGBB, `stride` pixels a row
    int stride = 0, rows = 0;          // the whole plane
    int width = 0, height = 0;         // the active picture, from the top left
  };
  FramePicture framePicture() const;
  // Interleaved stereo 16-bit samples at audio.sampleRate.
  std::span<const int16_t> frameAudio() const;
  // The video standard the console runs (the VDP's).
  bool isPal() const;
  // The main 68000 where it stands, for status lines and tests.
  struct ProcessorStatus {
    uint32_t pc = 0;
    uint16_t sr = 0;
    bool halted = false, stopped = false;
  };
  ProcessorStatus processorStatus() const { return {m68k.pc, m68k.sr, m68k.halted, m68k.stopped}; }
  uint32_t programCounter() const { return m68k.pc; }

  // ---- The shell's face: what the desktop program and the tools read and
  // change of the console, without reaching into its parts [zd_machine; the
  // tray and cheat-switch calls zd_session] ----
  // The cartridge: its ROM image (empty in a disc-only session or without
  // media) and what its header says.
  bool hasCartridgeRom() const { return !cartridge.romImage.empty(); }
  const std::vector<uint8_t>& cartridgeRom() const { return cartridge.romImage; }
  // The header's name, region letters and checksum.
  std::string cartridgeTitle() const;
  std::string cartridgeRegion() const;
  bool cartridgeHasConsoleHeader() const;
  uint16_t cartridgeChecksum() const;
  // The standard the cartridge header prefers.
  VideoStandard cartridgeVideoStandard() const;
  const std::string& cartridgeSha1() const { return cartridge.romSha1; }
  // The Mega-CD drive; every query is false without a board.
  bool hasMcd() const { return megaCd != nullptr; }
  bool mcdTrayOpen() const;
  bool mcdDiscPresent() const;
  // Opens the tray over the mounted disc, which stays attached; false
  // without a board.
  bool openMcdTray();
  // The frame: its layout (see VDPFrameGeometry), its rows in the normal
  // output planes, and what the shell's frame loop and timing read.
  VDPFrameGeometry frameGeometry() const;
  // The frame's planes and what the capture covered (see VDPFramePlanes).
  VDPFramePlanes framePlanes() const;
  // The debugger's record of the pixel at column x of output row `row`.
  VDPDebugPixelProvenance pixelProvenance(int x, int row) const;
  int outputRows() const;
  int interlaceMode() const;
  int activeLines() const;
  // Where the beam stands: the line, the master clocks into it and the H
  // counter there.
  struct BeamPosition {
    int line = 0, lineMclk = 0;
    uint8_t hCounter = 0;
  };
  BeamPosition beamPosition() const;
  // The VDP counts every frame it completes; the changed-CRAM mask is the
  // last completed frame's.
  uint64_t vdpFrameSerial() const;
  uint64_t cramChangedMask() const;
  // The full-border (overscan) output and the debugger's per-pixel records.
  void setFullOutputEnabled(bool enabled);
  bool fullOutputEnabled() const;
  void setPixelProvenanceEnabled(bool enabled);
  // Controller ports 0 and 1. A gun's aim is in native pixels and lines;
  // its diagnostics are kept only while enabled (the pointer overlay).
  const LightgunPortState& lightgun(int port) const { return bus.ports.lightgun[port & 1]; }
  void aimLightgun(int port, int x, int y);
  void setLightgunButtons(int port, uint8_t buttons) { bus.setLightgunButtons(port, buttons); }
  const LightgunDiagnostic& lightgunDiagnostic(int port) const {
    return bus.ports.lightgunDiagnostics[port & 1];
  }
  void setLightgunDiagnosticsEnabled(bool enabled) { bus.setLightgunDiagnosticsEnabled(enabled); }
  // A Mega Mouse: its buttons nibble and the motion it has not sent yet
  // (16-bit, wrapping as the hardware's counters do).
  const MousePortState& mouse(int port) const { return bus.ports.mouse[port & 1]; }
  void setMouseButtons(int port, uint8_t buttons) { bus.ports.mouse[port & 1].buttons = buttons; }
  void addMouseMotion(int port, int dx, int dy);
  // The pad lines as the console reads them (active low).
  uint8_t padButtons(int port) const { return bus.ports.padButtons[port & 1]; }
  uint8_t padExtraButtons(int port) const { return bus.ports.padExtraButtons[port & 1]; }
  // Memory as the 68000 sees it, without side effects (tools, tests).
  uint16_t peek16(uint32_t address) const { return bus.debugPeek16(address); }
  const std::vector<uint8_t>& workRam() const { return bus.workRam; }
  // Work RAM as stored, to write (tests and memory tools set values in it).
  std::vector<uint8_t>& workRam() { return bus.workRam; }
  // The cheat engine the console runs every scanline (list, master switch
  // and RAM search). Switching the master switch off restores every ROM
  // patch; switching it on puts them back.
  Cheats::CheatEngine& cheats() { return *cheatEngine; }
  const Cheats::CheatEngine& cheats() const { return *cheatEngine; }
  bool cheatsEnabled() const;
  void setCheatsEnabled(bool enabled);
  // The fast 32X mode; the add-ons reach the present first, so no span runs
  // half in one mode and half in the other, and an installed 32X board
  // follows at once.
  void setFast32x(bool enabled);
  // The debugger's hardware event logs (recorded while the instrumentation
  // is on): how many events each has seen since it was last emptied, and the
  // KDebug messages held, oldest first.
  struct DebuggerLogTotals {
    uint64_t waitStates = 0, prefetchHazards = 0, ymFaults = 0, dmaBandwidth = 0, cramContention = 0,
             memoryWrites = 0, dmaSources = 0;
  };
  DebuggerLogTotals debuggerLogTotals() const;
  std::vector<VDPDebugMessageSnapshot> kdebugMessages() const;

  // ---- Save states [zd_session] ----
  // The whole console as one stream (file form: compressed history and a
  // thumbnail; memory form: as the caller asks; rewind: raw, bounded). A
  // load reads straight into the components, so callers go through the
  // preflight members below.
  bool saveStateToStream(std::ostream& os, const uint32_t* thumbnail, bool fileFormat, bool rawHistory);
  bool loadStateFromStream(std::istream& is, bool fileFormat, int timeline, bool probeOnly);
  bool saveStateToBuffer(std::vector<uint8_t>& out, const uint32_t* thumbnail, bool fileFormat);
  // 0 written, 1 over `maxBytes` (or `maxBytes` 0), 2 failed; on 1 and 2
  // `out` is released.
  int saveStateToBufferBounded(std::vector<uint8_t>& out, size_t maxBytes,
                               std::optional<size_t> expectedBytes = std::nullopt);
  // Slot files .ss0-.ss9 in the saves folder (slot 0 is the Auto slot).
  std::string getStatePath(int slot) const;
  bool hasState(int slot) const;
  int findLatestStateSlot() const;
  // On failure `error` (when given) names the file and the system's reason.
  bool saveState(int slot, const uint32_t* thumbnail = nullptr, std::string* error = nullptr);
  bool loadState(int slot);
  bool loadStateFromFile(const std::string& path);
  // Loads into a throw-away console first; the running console changes only
  // when the whole state is good.
  bool loadStateFromBytesWithPreflight(const uint8_t* data, size_t size, bool fileFormat, int timeline);
  bool loadStateThumbnail(int slot, uint32_t* pixels) const;
  static bool loadStateThumbnailFromFile(const std::string& path, uint32_t* pixels);

  // ---- The per-game cheat list file, the state-load mirror [zd_session] ----
  // <cheats folder>/<storage stem>.cht: the ROM's stem with a cartridge, the
  // disc's in a disc-only session, empty without media.
  std::filesystem::path getCheatPath() const;
  // No file is an empty list. On failure the list stays as it was; on
  // success it is replaced (ROM patches taken out first, put back after).
  bool loadCheatsFromFile(std::string* error, size_t* count);
  // Every cheat, enabled or not; the cheats folder is made when missing.
  bool saveCheatsToFile(std::string* error) const;
  // Makes this fresh console hold the source's cartridge save device and
  // add-on hardware, so a state of the source loads into it.
  void mirrorCartridgeHardwareForStateLoadFrom(const Genesis& source);
  size_t stateLoadWorkingBytes(size_t stateBytes) const;
  // Stops the scheduler inside the scanline in progress once the master
  // clock reaches `masterClock`: runFrame returns with the line open, and
  // the next runFrame resumes it. A state taken there holds the open line.
  void requestLineStop(uint64_t masterClock) { lineStopMasterClock = masterClock; }
  bool lineOpen() const { return openLine.open; }

  std::string stateLoadError;    // why the last load was refused
  std::string stateLoadWarning;  // the loaded-anyway warning of the last load
  struct MirroredRomPresent {
    uint8_t value = 0;
    uint8_t valid = 0;
  } mirroredCartridgeRomPresent;  // set only in a preflight console
  // The scheduler's own values of a scanline stopped part-way.
  struct OpenLine {
    bool open = false;
    int remainder = 0;  // the 68000 cycle grid's offset against the line
    int budget = 0;     // 68000 cycles still to run in the line
    int position = 0;   // 68000 cycles of the line already passed
    int vintMclk = -1;  // the 68000's V-interrupt point, -1 none
    bool vintReached = false;
    bool lightgunActive = false;
    int stuckPasses = 0;
    bool inChunk = false;  // stopped between two instructions of a chunk
    int chunk = 0;         // that chunk's length in 68000 cycles
    int chunkRan = 0;      // and the cycles it has run
  } openLine;
  uint64_t lineStopMasterClock = 0;  // 0: no stop requested

  // ---- Members, in groups ----
  int lightgunOffsetX = 0, lightgunOffsetY = 0;

  zudarodi::M68K m68k;
  Z80 z80;

  // On the heap: its line buffers and output planes are large.
  std::unique_ptr<VDP> vdp;
  bool presentationMetadataEnabled = true;

  // The capture request door [zd_machine]. The VDP's capture planes cost
  // nearly as much as drawing the picture, so they are collected only while
  // some consumer asks for them. Each consumer owns one request and changes
  // only its own; the VDP receives their union (rich metadata also needs the
  // presentation metadata setting, and the 32X forces it on), applied at once
  // and again at every frame start, so a loaded state's flags do not outlive
  // the frame.
  enum class CaptureConsumer : uint8_t {
    Shell,       // the window: its presentation shader, probes, metadata tools and sample frames
    Shader,      // the shader outside the window (render probe): every plane it reads
    Debugger,    // the debugger's inspectors and pixel provenance
    StateFiles,  // a run that writes state files whose planes must be current
    Tests,
    Count
  };
  struct CaptureRequest {
    bool richMetadata = false;     // output slots 1-5: metadata, underlay, transparent candidate
    bool exactProvenance = false;  // slots 6-7 (implies rich metadata)
    bool patternKeys = false;      // slot 8 and the pattern snapshots (implies rich metadata)
    bool pixelProvenance = false;  // slot 9: the debugger's per-pixel records
    static CaptureRequest all() { return {true, true, true, false}; }
  };
  void requestCapture(CaptureConsumer who, CaptureRequest what);
  CaptureRequest captureRequested() const;  // the union of every consumer's request
  std::array<CaptureRequest, size_t(CaptureConsumer::Count)> captureRequests{};

  Bus bus;
  Cartridge cartridge;

  YM2612 ym2612;
  PSG psg;

  // Add-ons. The 32X board lives in a library above this one: marsOwner
  // owns it (through its ClockedHardware side) and marsLink holds the calls
  // the scheduler and the mixer make into it, set by installMarsHardware.
  struct MarsConsoleLink {
    void (*lineStart)(ThirtyTwoXHardware&, VDP&, uint64_t lineStartClock, int line) = nullptr;
    // The board's H-blank status kept in step with the frontier at lineMclk.
    void (*frontier)(ThirtyTwoXHardware&, uint64_t lineStartClock, int lineMclk, bool h40) = nullptr;
    // The first line position after lineMclk at which frontier would change
    // the board (its next H-blank edge); lineMclk itself when any would.
    int (*frontierQuietUntil)(const ThirtyTwoXHardware&, int lineMclk, bool h40) = nullptr;
    void (*hblank)(ThirtyTwoXHardware&, uint64_t clock, int line) = nullptr;
    void (*lineEnd)(ThirtyTwoXHardware&, VDP&, uint64_t lineEndClock, int line) = nullptr;
    void (*mixSample)(ThirtyTwoXHardware&, int32_t& left, int32_t& right, uint64_t clock, uint32_t fraction,
                      uint32_t rate) = nullptr;
    void (*setMixSampleRate)(ThirtyTwoXHardware&, uint32_t rate) = nullptr;
  };
  ThirtyTwoXHardware* mars = nullptr;
  std::unique_ptr<ClockedHardware> marsOwner;
  MarsConsoleLink marsLink;
  bool marsHBlankNotified = false;
  MegaCdHardware* megaCd = nullptr;
  // The installed Mega-CD board (megaCd points at the same object).
  std::unique_ptr<McdMainWindow> mcdHardware;
  // A line's samples pass the board by where it is silent at the line's
  // end (McdMainWindow::audioSilentNow). Off, every sample asks it (the
  // tests compare).
  bool mcdSilentLinesPassed = true;
  // SVP hardware of a known Virtua Racing dump (in the Bus's cartridge-hardware
  // slot and clocked slot 0 while present); the override replaces detection.
  std::unique_ptr<SvpCartridgeHardware> svp;
  SvpDetectionOverride svpDetectionOverride;

  // Scheduler.
  int frameCount = 0;
  bool paused = false;
  bool breakPending = false;
  bool debuggerInstrumentationEnabled = false;
  bool (*dynamicBreakpointProbe)(void*) = nullptr;
  void* dynamicBreakpointProbeContext = nullptr;
  // A probe called after every instruction, which may stop the line at any
  // of them (expression and raster breakpoints); one given PC stops is
  // called only where the PC reaches one.
  bool probesEveryInstruction() const { return dynamicBreakpointProbe && !m68k.pcStops; }
  bool profilingEnabled = false;
  struct Timings {
    double cheats = 0, m68k = 0, audio = 0, vdpTotal = 0, vdpLineStart = 0, vdpSync = 0, vdpLineEnd = 0,
           psg = 0, samples = 0, z80 = 0, ym2612 = 0;
  } timings;
  struct FrameCounters {
    uint64_t m68kBudget = 0, z80Budget = 0, z80Exec = 0, z80Halt = 0, z80Instr = 0, ymTicks = 0, ymReads = 0,
             ymBusyReads = 0, ymBusyTransitions = 0, ymWrites = 0, ymAddrWrites = 0, ymDataWrites = 0,
             ymPort0Writes = 0, ymPort1Writes = 0, ymSyncs = 0, ymSyncCycles = 0, psgWrites = 0,
             bankAccesses = 0, bankPenaltyZ80 = 0, busHoldRequestedCycles = 0, busHoldCycles = 0,
             z80IntPulses = 0, z80IntPulseExpirations = 0, dmaStallCycles = 0;
    // Cycles the 68000 idled suspended at the VDP data port (diagnostic).
    uint64_t fifoWaitCycles = 0;
    uint8_t lastStatus = 0;
  } counters;
  uint64_t masterClock = 0;
  uint64_t lineStartMasterClock = 0;
  int m68kCycleCarry = 0;
  int masterClockRemainder = 0;
  int z80PulseCycles = 0;
  uint64_t z80PulseAssertMclk = 0, z80PulseDeassertMclk = 0;
  bool inM68KExecute = false;
  bool vintDue = false;
  // Between two instructions of a chunk the VDP is brought up only when it
  // has an event the 68000 can see; vdpDeferredMclk is the line position it
  // stands at for everything else (0 when it is not behind). exactVdpSync
  // brings it up after every instruction instead: a switch for the test
  // that proves the two ways equal.
  int vdpDeferredMclk = 0;
  bool exactVdpSync = false;
  // While the VDP lags and the Z80 has run ahead, the 68000 runs several
  // direct-form instructions per call, up to where the steps between them
  // would have done more than owe the sound side clocks. Off, one
  // instruction per call (the tests compare).
  bool m68kChaining = true;
  // Beside a Mega-CD board that hears every step (its sub CPU busy), the
  // chain keeps where its instructions end and the steps between them are
  // made after it, in order. Off, one instruction per call there (the tests
  // compare).
  bool m68kChainBesideBusyBoard = true;
  static constexpr uint32_t kBoardChainEnds = 64;
  int32_t boardChainEnds[2 * kBoardChainEnds] = {};

  // Audio and Z80 clocking.
  AudioOutput audio;
  YMSampleRing ymRing;
  int z80MasterRemainder = 0;
  int z80Debt = 0;
  int ymDeferredMclk = 0;
  int ymSlotPhase = 0;
  struct AdvanceSpan {
    bool open = false;
    int clocks = 0;
    int cycles = 0;
    int startMclk = 0;
    int ymHanded = 0;
    int cyclesHanded = 0;
    int psgHanded = 0;
    int z80BudgetStart = 0;
    int z80Lead = 0;

    template <class F>
    void visitState(F& f) {
      f(open), f(clocks), f(cycles), f(startMclk), f(ymHanded), f(cyclesHanded), f(psgHanded);
      f(z80BudgetStart), f(z80Lead);
    }
  } span;
  int audioSettledMclk = 0;
  int z80SpeculativeMclk = 0;
  int m68kConsumedMclk = 0;  // clocks of the current single-stepped instruction already run

  // ---- Save state: the audio block of the stream (the Z80 and YM clocking,
  // the master clock, the filters and the YM sample ring), and "CSX1" for the
  // console clocks and audio phases that block has no row for. ----
  template <class F>
  void visitAudioState(F& f) {
    f.template as<uint32_t>(ymSlotPhase);
    f(runaheadCount), f(settleCount), f.template as<uint32_t>(undoneWrites);
    uint32_t quotient = static_cast<uint32_t>(ymDeferredMclk / 7);  // derived; read and dropped
    f(quotient);
    f(ymDeferredMclk);
    f.zero(4);
    f(z80MasterRemainder), f(z80Debt), f(z80PulseCycles);
    f(masterClock);
    if constexpr (F::kReading) {
      uint64_t deadline = 0;
      f(deadline);
      f.refuseUnless(deadline == 0 || (deadline > masterClock && deadline < kClockLimit));
      bus.m68kHoldUntilMclk = deadline;
    } else {
      const uint64_t deadline = bus.m68kHoldUntilMclk > masterClock ? bus.m68kHoldUntilMclk : 0;
      f(deadline);
    }
    f(lineStartMasterClock), f(z80PulseAssertMclk), f(z80PulseDeassertMclk);
    f(masterClockRemainder);
    f(audio.lowPass), f(audio.dcPrevIn);
    f.zero(32);
    f(ymRing.samples), f(ymRing.readIndex), f(ymRing.writeIndex), f(ymRing.count);
    if constexpr (F::kReading) {
      const auto& r = ymRing;
      f.refuseUnless(r.readIndex >= 0 && r.readIndex < 4096 && r.writeIndex >= 0 && r.writeIndex < 4096 &&
                     r.count >= 0 && r.count <= 4096 && r.writeIndex == (r.readIndex + r.count) % 4096);
    }
    f.zero(4);  // the prefilter is rebuilt for the console's own rate
  }

  template <class F>
  void visitClockState(F& f) {
    static constexpr char kPassedHoldTag[4] = {'B', 'H', 'L', 'D'};
    f(frameCount), f(m68kCycleCarry), f(vintDue), f(span), f(audioSettledMclk);
    f(z80SpeculativeMclk), f(m68kConsumedMclk), f(inM68KExecute), f(portButtonMirror);
    f(audio.outputSamplePhase), f(audio.ymSamplePhase), f(audio.lastYmLeft), f(audio.lastYmRight);
    f(audio.frameAudioSampleCount);
    if constexpr (F::kReading) {
      const int n = audio.frameAudioSampleCount;
      f.refuseUnless(n >= 0 && n <= 1 << 16);
      if (f.ok) {
        // The count is in int16 values (left and right each count).
        audio.frameAudioBuffer.assign(std::max<size_t>(size_t(n), 4096), 0);
        for (int i = 0; i < n; ++i) f(audio.frameAudioBuffer[size_t(i)]);
      }
    } else {
      for (int i = 0; i < audio.frameAudioSampleCount; ++i) f(audio.frameAudioBuffer[size_t(i)]);
    }
    // A scanline stopped part-way carries the scheduler's place in it; a
    // state taken between two lines ends before it.
    auto& line = openLine;
    if constexpr (F::kReading) {
      line = {};
      if (f.ok && f.peek() == 1) {
        f(line.open), f(line.remainder), f(line.budget), f(line.position), f(line.vintMclk);
        f(line.vintReached), f(line.lightgunActive), f(line.stuckPasses);
        f(line.inChunk), f(line.chunk), f(line.chunkRan);
        const int cycles = (line.remainder + kMasterClocksPerLine) / 7;
        f.refuseUnless(line.open && line.remainder >= 0 && line.remainder < 7 && line.budget > 0 &&
                       line.position >= 0 && line.position <= cycles && line.vintMclk >= -1 &&
                       line.vintMclk <= kMasterClocksPerLine + 6 && line.stuckPasses >= 0 &&
                       line.stuckPasses <= 1);
        f.refuseUnless(!line.inChunk ||
                       (line.chunkRan >= 1 && line.chunkRan <= line.position && line.chunkRan < line.chunk &&
                        line.chunk <= line.budget + line.chunkRan));
        if (!f.ok) line = {};
      }
    } else if (line.open) {
      f(line.open), f(line.remainder), f(line.budget), f(line.position), f(line.vintMclk);
      f(line.vintReached), f(line.lightgunActive), f(line.stuckPasses);
      f(line.inChunk), f(line.chunk), f(line.chunkRan);
    }
    // A Z80 bank-access hold whose release clock has passed still counts: the
    // Z80 runs behind the frontier and its next bank access queues after the
    // old release, and the 68000 keeps off the ROM fast path for the line. The
    // audio block keeps only a release still ahead, so a passed one follows
    // here (after the open line, if any), marked by its tag.
    uint64_t& hold = bus.m68kHoldUntilMclk;
    if constexpr (F::kReading) {
      if (f.ok && f.peek() != std::char_traits<char>::eof()) {
        char tag[4] = {};
        f(tag);
        uint64_t passed = 0;
        f(passed);
        f.refuseUnless(std::memcmp(tag, kPassedHoldTag, 4) == 0 && passed != 0 && passed <= masterClock &&
                       hold == 0);
        if (f.ok) hold = passed;
      }
    } else if (hold != 0 && hold <= masterClock) {
      f(kPassedHoldTag), f(hold);
    }
  }

  // Z80 run-ahead.
  bool z80RunaheadEnabled = true;
  bool runaheadLive = false;
  int runaheadStartMclk = 0;
  struct RunaheadSnapshot {
    int remainder = 0, debt = 0, pulseCycles = 0;
    uint32_t busCycleCounter = 0;
    bool granted = false;
  } runaheadSnapshot;
  std::unique_ptr<Z80> z80Snapshot;
  FrameCounters runaheadCounters;
  Z80RamUndoLog z80UndoLog;
  uint64_t runaheadCount = 0, settleCount = 0, undoneWrites = 0;
  // Z80 accesses that brought the VDP and the clocked hardware up (the
  // door's advance tells by it whether the Z80 reached beyond its own side).
  uint64_t z80HardwareSyncs = 0;
  // Of those, the ones that brought anything up (the rest only marked a
  // point no board hears).
  uint64_t z80ActingSyncs = 0;
  // With a Mega-CD the Z80 runs ahead unseen: the run-ahead counters stay
  // where they are, and the stage of an instruction still in progress when
  // the speculation ends gets the last-call figures the pieces of the
  // settled position would have left it (a saved state records them). Off,
  // a Mega-CD keeps the Z80 to those pieces (the tests compare). Kept on
  // for speed although the board then never sees the Z80 where it stands
  // ahead: saved states come out identical either way, which the tests check.
  bool unseenRunaheadEnabled = true;
  // A Z80 access the Mega-CD board cannot see leaves no mark while the
  // board keeps its answer that where its steps end changes nothing
  // (syncHardwareToZ80Access). Off, every such access marks (the tests
  // compare).
  bool unseenZ80MarksSkipped = true;
  bool runaheadUnseen = false;
  // Beside a Mega-CD board whose steps' ends matter (a running sub CPU),
  // every Z80 RAM write would have ended a board step where the Z80 stood:
  // an unseen run-ahead logs those line positions and hands each to the
  // board as the settled position passes it, as the write's piece would
  // have. Off, no run-ahead beside such a board (the tests compare).
  bool runaheadBesideBusyBoard = true;
  bool runaheadLogging = false;
  bool runaheadMarksBoard = false;  // the live run-ahead logged its marks
  int runaheadRan = 0;              // Z80 cycles of the run-ahead so far
  int runaheadMarks[Z80RamUndoLog::kEntries] = {};
  int runaheadMarkCount = 0, runaheadMarkCursor = 0;
  // Hands the board the logged writes of the piece [from, to].
  void passRunaheadMarks(int from, int to) {
    if (runaheadMarkCursor < runaheadMarkCount && runaheadMarks[runaheadMarkCursor] <= to) [[unlikely]]
      passRunaheadMarksNow(from, to);
  }
  void passRunaheadMarksNow(int from, int to);
  uint64_t unseenRunaheadCount = 0;  // statistics, not saved
  // On the console alone, and unseen beside a Mega-CD board that keeps its
  // answer that where the frontier's steps end changes nothing, the
  // run-ahead goes on past the YM2612's status reads: each is answered from
  // a copy of the chip's timers and busy count (YM2612::StatusAhead) and
  // logged, and the chip makes the real read when the settled position
  // passes it. Everything else goes on as if the run-ahead had ended at
  // every such read: z80SpeculativeMclk is where it would stand,
  // z80AheadMclk where the Z80 does, and the counters a state records count
  // what those run-aheads would have (unseen, none). Off, the run-ahead ends
  // at every status read (the tests compare). Kept on for speed although
  // the read then ends no run-ahead: a sound driver polls the status
  // thousands of times a frame, and the states come out identical.
  bool runaheadPastStatusReads = true;
  // Beside a busy board too: each status read answered ahead is logged as a
  // mark where the read would have ended a board step, and handed over with
  // the writes' as the settled position passes it. Off, the run-ahead beside
  // a busy board ends at every status read (the tests compare).
  bool statusReadsBesideBusyBoard = true;
  struct AheadRead {
    int mclk = 0;        // the read's line position
    uint32_t cycle = 0;  // the Z80's cycle count there
    uint16_t address = 0;
    uint8_t value = 0;
  };
  static constexpr int kAheadReads = 64;
  AheadRead aheadReads[kAheadReads] = {};
  int aheadReadCount = 0, aheadReadsApplied = 0, aheadReadsReplayed = 0;
  uint64_t aheadReadsPassed = 0;  // statistics, not saved
  enum class AheadReadMode : uint8_t { Off, Answer, Replay } aheadReadMode = AheadReadMode::Off;
  YM2612::StatusAhead aheadYm{};
  bool aheadYmStarted = false;
  int aheadYmSlots = 0;  // slots aheadYm stands past the chip
  int z80AheadMclk = 0;
  int aheadMainStart = 0;           // where the run-ahead ending at z80SpeculativeMclk began
  uint32_t aheadMainCallCycle = 0;  // the Z80 cycle its last call would have begun at
  int aheadStopLastResult = 0;      // the stage's last result where the run-ahead stopped
  bool aheadPiece = false;          // an exact piece follows the reads passed
  uint32_t aheadPieceCycle = 0;
  bool aheadStatusRead(uint16_t address, uint8_t& value);
  // A polling loop of the Z80 the run-ahead goes round without stepping. A
  // pass is recorded once stepped (from a backward jump's target back to
  // it): the registers at each of its instruction boundaries, the RAM bytes
  // it read and the status reads it made with their answers; it must end
  // with the registers it started with, write nothing, take no interrupt
  // and never read or write R. From a boundary with the same registers,
  // over the same bytes, every instruction up to the first status read
  // answered otherwise (or the run-ahead's end) does just what the recorded
  // one did; those are applied at once (R, the counters, the status reads
  // logged as stepping logs them). Off, the run-ahead steps every
  // instruction (the tests compare).
  bool z80PollFoldEnabled = true;
  struct PollLoop {
    static constexpr int kInstructions = 48, kRamReads = 48, kStatusReads = 8;
    struct Boundary {
      zudarodi::Z80State key{};    // R, cycles and the request cleared
      int cycles = 0;              // from the pass's start
      int statusReads = 0;         // status reads before it
      zudarodi::Z80FoldEnd end{};  // the staging fields the instruction ending here leaves
    };
    bool valid = false;
    bool enablesInterrupts = false;  // iff1 was set at one of its boundaries
    uint16_t firstPc = 0;
    int8_t boundaryAt[64] = {};  // boundary index + 1 by pc - firstPc, 0 for none
    int count = 0;               // instructions in a pass; boundary `count` is the head again
    Boundary boundary[kInstructions + 1] = {};
    int ramReadCount = 0, statusReadCount = 0;
    uint16_t ramAddress[kRamReads] = {};
    uint8_t ramValue[kRamReads] = {};
    struct StatusRead {
      int offset = 0;  // Z80 cycles from the pass's start
      uint16_t address = 0;
      uint8_t value = 0;
    } status[kStatusReads] = {};
  };
  PollLoop pollLoops[2];
  int pollLoopIndex = 0;  // the recorded loop; the other one is being recorded
  bool pollRecording = false;
  int pollRecordStartRan = 0;
  uint8_t pollRecordStartR = 0;
  uint32_t pollRecordTries = 0;
  uint32_t pollRecordMisses = 0;  // tries since a pass last made a loop
  int pollRamCheckedAt = -1;      // undo-log count at the last good check of the loop's RAM bytes
  zudarodi::Z80AccessTrace pollTrace;
  uint64_t pollFoldedInstructions = 0;  // statistics, not saved
  static zudarodi::Z80State pollKey(const zudarodi::Z80State& s) {
    zudarodi::Z80State k = s;
    k.r = 0;
    k.cycles = 0;
    k.intRequest = false;
    return k;
  }
  // Run-ahead steps around a polling loop (genesis_clock.cpp).
  void startPollRecord(int ran);
  bool notePollBoundary(int ran, int lastCallBudget);
  void finishPollRecord();
  int foldPollInstructions(int ran, int budget);
  bool followAheadRun(int target, bool allowRunahead);
  void oweSoundSide(int from, int to);
  uint32_t aheadCycleAt(int mclk) const {
    return runaheadSnapshot.busCycleCounter +
           uint32_t((runaheadSnapshot.remainder + mclk - runaheadStartMclk) / 15);
  }
  void matchAheadLastCall(uint32_t callCycle);
  // Start of the last piece the settled position moved by (line master clocks).
  int sliceStartMclk = 0;
  // An instruction was in progress where the run-ahead stopped.
  bool runaheadEndInProgress = false;
  // While the Z80 runs ahead unseen the 68000 reads ROM and work RAM from its
  // direct window up to just before where the Z80 has run to, and each such
  // access would have moved the settled position to itself. Before anything
  // reads or moves that position it goes to the last one (the 68000 records
  // it), so the last piece starts where the accesses would have started it.
  void settleToDirectAccesses() {
    if (!runaheadUnseen || m68k.lastDirectAccessCycle < 0) [[likely]]
      return;
    settleToLastDirectAccess();
  }
  void settleToLastDirectAccess();

  // Input.
  uint8_t portButtonMirror[2] = {0x7F, 0x7F};

  // One-shot dump of video memory and RAM at the next V-blank start (developers
  // set the path; it is cleared after the attempt).
  std::string frameBoundaryDumpPath;
  bool frameBoundaryDumpIncludesCpu = true;

  // The per-game cheat list and the bridge it reaches the console through;
  // the scheduler runs its pass at the start of every scanline.
  std::unique_ptr<GenesisCheatPlatformBridge> cheatBridge;
  std::unique_ptr<Cheats::CheatEngine> cheatEngine;
  // What the scheduler calls at the start of each scanline (the cheat pass,
  // set by the session); none when null.
  void (*scanlineHook)(void*) = nullptr;
  void* scanlineHookContext = nullptr;
  std::string romPath;
  std::string loadError;

  // Media beyond the plain cartridge: storage folders, battery-save
  // bookkeeping and the lock-on pair.
  StoragePaths::Resolved storagePaths;
  BatterySave::PersistentMemoryStatus persistentMemoryStatus;
  std::unique_ptr<LockOnCartridgeHardware> lockOn;
  std::string lockOnUpperRomPath;
  // Empty until configured: the defaults under the configuration folder are
  // resolved where they are used, so building a console touches no folder.
  std::filesystem::path cartridgeHardwareDirectory;
  bool mcdModeOneAttach = false;
  std::filesystem::path marsBiosDirectory;
  std::filesystem::path mcdBiosDirectory;
  // Boot ROMs read while a 32X cartridge loads, for that load's install only.
  std::unique_ptr<MarsBootRomLoadResult> cachedMarsBootRoms;
  bool fast32xEnabled = false;
  bool mcdPreferredRegionSet = false;
  McdBiosRegion mcdPreferredRegion{};  // Unclassified
  int mcdRamCartKb = 0;
  McdBiosRegion mcdBiosRegion{};  // Unclassified
  std::filesystem::path mcdBiosPath;
  // The staged disc (mounted on every Mega-CD install) and its stem, the
  // pair put aside by stashStagedMcdDisc, and the extraction folders: the
  // staged disc's own, and one adopted from the live console by a preflight
  // console, which never removes it while the live console records it.
  std::unique_ptr<McdDisc> stagedDisc;
  std::string mcdDiscStorageStem;
  std::unique_ptr<McdDisc> stashedDisc;
  std::string stashedDiscStorageStem;
  std::filesystem::path discArchiveCacheDir;
  std::filesystem::path preflightArchiveCacheDir;
  // Boot the Mega-CD with a 32X on top (set by the shell).
  bool marsAttachForMcd = false;

 private:
  // [zd_machine]
  void connectComponents();
  void setVdpRichMetadataCapture(bool on);
  void applyCaptureRequests();
  void runScanline();
  void runZ80Cycles(int unused);
  void advanceZ80Bookkeeping(int cycles);
  void matchSlicedLastCall();
  void matchUnseenLastCall();
  void deliverZ80Vint();
  void clockYm();
  int psgOutputSample();
  void interruptAcknowledge(int level);
  void writeFrameBoundaryDump();

  // [zd_session]
  const std::string& persistentRomPath() const;
  bool loadAddOnImagesForRom(const Cartridge& loaded, const char* path, const SvpDetectionResult& svp,
                             McdBiosLoadResult& mcdBios);
  bool failLoad(std::string message);
  McdBiosLoadResult loadConfiguredMcdBios(std::optional<McdBiosRegion> region) const;
  // Installs a board with the BIOS a load read (its region and path kept
  // for the battery names) and mounts the staged disc.
  void installMcdBoard(McdBiosLoadResult& bios);
  void ejectMcdDisc();
  void removeLockOn();
};
