#pragma once
// Names of per-game files: the media identity a session is known by (save
// states compare it) and the stems that slot files, battery saves and cheat
// lists are named from. Every per-game file name keeps within 251 bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class Cartridge;
class LockOnCartridgeHardware;

// Longest per-game file name, extension included.
inline constexpr size_t kStorageFileNameLimit = 251;

// The file name of a path without its last extension; "unknown" when empty.
std::string storageFileStem(const std::string& path);

// stem + suffix, the stem cut (in bytes) so the whole fits maxLength; a
// suffix of maxLength bytes or more is never cut and the stem stays whole.
std::string capStorageStem(std::string stem, const std::string& suffix, size_t maxLength);

// What a session is: "lock-on-<lower>-<upper>-<chip SHA-1 | upmem-absent>"
// with lock-on hardware; the cartridge's SHA-1 when it has one or no Mega-CD
// is installed; else the staged disc's stem (or "mcd-bios"), with "32x-cd+"
// in front when a 32X is installed too.
std::string sessionRomIdentity(const Cartridge& cartridge, const LockOnCartridgeHardware* lockOn,
                               bool megaCdInstalled, bool marsInstalled, const std::string& mcdDiscStem);

// The ROM file's stem, then "-" + identity; cut to maxLength (see
// capStorageStem). Slot files pass 251 minus their suffix; cheat lists
// pass 251 minus ".cht".
std::string romStorageStem(const std::string& romPath, const std::string& identity, size_t maxLength);
// The same stem for naming a per-game file: without an identity the stem
// above comes back whole, so it is cut here too and the file name never
// passes the file-name limit.
std::string romStorageFileStem(const std::string& romPath, const std::string& identity, size_t maxLength);

// ---- Mega-CD battery files ----
// "mcd-bios-[jp|us|eu-]<upper 32 bits of the image's 64-bit FNV-1a, %08x>";
// region 0 unknown, 1 Japan, 2 USA, 3 and above Europe.
std::string mcdBiosStorageStem(std::span<const uint8_t> biosImage, int region);
// The BIOS stem, "-" + disc stem when staged, "-ram<KiB>" with a RAM cart,
// "32x-cd-" in front with a 32X.
std::string mcdStorageStem(const std::string& biosStem, const std::string& discStem, int ramCartKb,
                           bool marsInstalled);
// "mcd-ram-cart-<KiB>k.crm": shared by every game that uses a cart of that size.
std::string mcdRamCartFileName(int ramCartKb);
