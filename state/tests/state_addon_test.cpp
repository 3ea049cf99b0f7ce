// Add-on sections: measured lengths, the cartridge-ROM flag, board checks,
// the size limit and the rule that a record consumes its whole payload.
#include "state/state_addon.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "state/state_stream.h"

namespace {

using state_addon::Console;
using state_addon::Record;

// A record that saves `text` and loads back as many bytes as it saved.
Record textRecord(std::string& text) {
  // Both lambdas hold a reference, so the string must outlive the record. Loading reads as many
  // bytes as the string has at that moment, so a destination must be given the right length
  // beforehand.
  return {[&text](std::ostream& os) { os << text; },
          [&text](std::istream& is) {
            // Reads into a temporary, so a short read fails without changing the caller's string.
            std::string got(text.size(), '\0');
            is.read(got.data(), std::streamsize(got.size()));
            if (!is) return false;
            text = got;
            return true;
          }};
}

std::string save(const Console& c) {
  std::ostringstream os;
  EXPECT_TRUE(state_addon::write(os, c));
  return os.str();
}
// Succeeds only if the reader accepts the sections and leaves no byte behind them. The error text
// is handed out on success too, which lets a test check that it stayed empty.
bool load(const std::string& bytes, Console& c, bool probe = false, std::string* error = nullptr) {
  std::istringstream is(bytes);
  std::string e;
  const bool ok = state_addon::read(is, c, probe, e);
  if (error) *error = e;
  return ok && is.peek() == std::char_traits<char>::eof();
}

TEST(AddOnSection, NoneIsKindZeroVersionTwoLengthZero) {
  Console none;
  // One byte of kind, two of version and four of length, low byte first. The count of 7 is needed
  // because a plain C string would end at the first zero.
  EXPECT_EQ(save(none), std::string("\0\2\0\0\0\0\0", 7));
  Console plain;
  EXPECT_TRUE(load(save(none), plain));

  std::string disc = "disc";
  Console withMcd;
  withMcd.boardKind = state_io::kAddOnMegaCd;
  withMcd.megaCd = textRecord(disc);
  std::string error;
  EXPECT_FALSE(load(save(none), withMcd, false, &error));
  EXPECT_EQ(error, "Save state cartridge board mismatch (state for plain cartridge, running Mega-CD)");
}

TEST(AddOnSection, RecordsRoundTripWithTheirMegaCd) {
  std::string svp = "svp-record", mcd = "mcd-record";
  Console src;
  src.boardKind = state_io::kAddOnSvp;
  src.cartridgeSide = textRecord(svp);
  src.megaCd = textRecord(mcd);
  const std::string bytes = save(src);
  // Two sections, the cartridge side first, each with a 7-byte header: 7 + 10 + 7 + 10 = 34 bytes.
  EXPECT_EQ(bytes.size(), 1 + 2 + 4 + svp.size() + 1 + 2 + 4 + mcd.size());

  // Same lengths as the sources, as textRecord needs, but other contents, so an equal string
  // afterwards proves the load wrote it.
  std::string svp2(svp.size(), '?'), mcd2(mcd.size(), '?');
  Console dst;
  dst.boardKind = state_io::kAddOnSvp;
  dst.cartridgeSide = textRecord(svp2);
  dst.megaCd = textRecord(mcd2);
  ASSERT_TRUE(load(bytes, dst));
  EXPECT_EQ(svp2, svp);
  EXPECT_EQ(mcd2, mcd);

  // The board kind matches the state, so the missing Mega-CD is the only difference.
  Console withoutMcd;
  withoutMcd.boardKind = state_io::kAddOnSvp;
  withoutMcd.cartridgeSide = textRecord(svp2);
  EXPECT_FALSE(load(bytes, withoutMcd)) << "a Mega-CD record needs a Mega-CD";
  EXPECT_TRUE(load(bytes, withoutMcd, true)) << "a probe only reads it";
}

TEST(AddOnSection, CartridgeRomFlagIsComparedExceptInProbes) {
  std::string mars = "32x";
  Console src;
  src.boardKind = state_io::kAddOnMars;
  src.cartridgeSide = textRecord(mars);
  src.cartridgeRomPresent = true;
  const std::string bytes = save(src);
  // Bytes 0 to 6 are the header, so byte 7 is the first of the payload, ahead of the record's own
  // text.
  EXPECT_EQ(bytes[7], 1) << "the flag follows the length";
  Console dst = src;
  dst.cartridgeRomPresent = false;
  EXPECT_FALSE(load(bytes, dst));
  EXPECT_TRUE(load(bytes, dst, true));
}

// Every refusal for another machine names the state's and the running one,
// in one wording, whichever part of the sections differs; the same machine
// loads.
TEST(AddOnSection, AnotherMachinesStateNamesBoth) {
  std::string side = "side", mcd = "mcd-record";
  // Records of all machines share the same two strings, so neither lengths nor contents can tell
  // them apart; only the kind, the ROM flag and the presence of a Mega-CD can.
  const auto machine = [&](uint8_t kind, bool rom, bool withMcd) {
    Console c;
    c.boardKind = kind;
    c.cartridgeRomPresent = rom;
    if (kind != state_io::kAddOnNone && kind != state_io::kAddOnMegaCd) c.cartridgeSide = textRecord(side);
    if (withMcd) c.megaCd = textRecord(mcd);
    return c;
  };
  // Some rows differ in the ROM flag alone, such as "32X cartridge + Mega-CD" and "Mega-CD + 32X".
  // Nine machines give 81 pairs, of which the nine with themselves load.
  const struct {
    const char* name;
    Console console;
  } machines[] = {
      {"plain cartridge", machine(state_io::kAddOnNone, true, false)},
      {"SVP cartridge", machine(state_io::kAddOnSvp, true, false)},
      {"SVP cartridge + Mega-CD", machine(state_io::kAddOnSvp, true, true)},
      {"32X cartridge", machine(state_io::kAddOnMars, true, false)},
      {"32X cartridge + Mega-CD", machine(state_io::kAddOnMars, true, true)},
      {"Mega-CD + 32X", machine(state_io::kAddOnMars, false, true)},
      {"lock-on cartridge", machine(state_io::kAddOnLockOn, true, false)},
      {"cartridge + Mega-CD", machine(state_io::kAddOnMegaCd, true, true)},
      {"Mega-CD", machine(state_io::kAddOnMegaCd, false, true)},
  };
  for (const auto& from : machines) {
    const std::string bytes = save(from.console);
    for (const auto& into : machines) {
      // Loads into a copy, but its record lambdas still write to the shared strings; that is
      // harmless because they read back the same text.
      Console dst = into.console;
      std::string error;
      const bool same = &from == &into;
      EXPECT_EQ(load(bytes, dst, false, &error), same) << from.name << " into " << into.name;
      EXPECT_EQ(error, same ? ""
                            : std::string("Save state cartridge board mismatch (state for ") + from.name +
                                  ", running " + into.name + ")");
    }
  }
}

TEST(AddOnSection, LimitsAndWholePayload) {
  std::string lock = "lock-on";
  Console c;
  c.boardKind = state_io::kAddOnLockOn;
  c.cartridgeSide = textRecord(lock);
  std::string bytes = save(c);
  std::string longer = bytes;
  // Raises the length from 7 to 8 to match the appended byte. The section is complete, and the
  // refusal comes from the record reading only 7 bytes of it.
  longer[3] = char(lock.size() + 1);
  longer += 'x';
  EXPECT_FALSE(load(longer, c)) << "unread payload bytes";
  // The limit of 2 MiB is inclusive: 0x200000 passes and one more is refused.
  for (uint32_t length : {0x200000u, 0x200001u}) {
    std::string huge = bytes.substr(0, 3);
    for (int i = 0; i < 4; ++i) huge += char(length >> (8 * i));
    // Only the length at the limit gets its payload; the one above it ends after the header.
    huge += std::string(length == 0x200000u ? length : 0, '\0');
    // A default console accepts the lock-on section because a probe neither compares boards nor
    // needs a record to read it.
    Console probe;
    EXPECT_EQ(load(huge, probe, true), length == 0x200000u) << length;
  }
  std::string badVersion = bytes;
  // The low byte of the version, turning 2 into 3.
  badVersion[1] = 3;
  EXPECT_FALSE(load(badVersion, c));
  std::string badKind = bytes;
  badKind[0] = 5;
  EXPECT_FALSE(load(badKind, c));
}

}  // namespace
