/*
 * Exercises a RAM cartridge through its main CPU byte and word accessors, then loads saved images
 * into the cartridge and the built-in backup memory. An image is accepted only when its length
 * equals the memory's capacity.
 */
#include "addons/mcd/mcd_backup_ram.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(McdRamCart, ValidSizesArePowersOfTwoFrom8To512KiB) {
  struct Case {
    uint32_t bytes;
    bool valid;
  };
  for (const Case& c : {Case{8192, true}, Case{524288, true}, Case{65536, true}, Case{4096, false},
                        Case{12288, false}, Case{1048576, false}, Case{0, false}})
    EXPECT_EQ(McdRamCart::isValidSize(c.bytes), c.valid) << c.bytes;
}

TEST(McdRamCart, SizeCodeIsTheShiftFrom8KiB) {
  // The code n satisfies 8192 << n == size: 8192 << 3 is 65536 and 8192 << 6 is 524288.
  EXPECT_EQ(McdRamCart(8192).sizeCode, 0);
  EXPECT_EQ(McdRamCart(65536).sizeCode, 3);
  EXPECT_EQ(McdRamCart(524288).sizeCode, 6);
}

TEST(McdRamCart, WritesNeedWriteEnableAndDataMirrors) {
  McdRamCart cart(8192);
  cart.writeByteMain(0x200001, 0x42);  // write enable 0: dropped
  EXPECT_EQ(cart.data[0], 0);
  EXPECT_FALSE(cart.dirty);
  cart.writeByteMain(0x300001, 0x01);
  EXPECT_EQ(cart.readByteMain(0x300001), 0x01);
  cart.writeByteMain(0x200000, 0x55);  // even: not wired
  EXPECT_FALSE(cart.dirty);
  // Data sits on odd addresses, so the index is half the offset: 3 >> 1 = 1.
  cart.writeByteMain(0x200003, 0x42);
  EXPECT_TRUE(cart.dirty);
  EXPECT_EQ(cart.data[1], 0x42);
  // The data area repeats every 8 KiB of data (16 KiB of addresses).
  EXPECT_EQ(cart.readByteMain(0x200003 + 2 * 8192), 0x42);
  EXPECT_EQ(cart.readByteMain(0x200002), 0xFF);
  EXPECT_EQ(cart.readByteMain(0x000001), 0);  // size code
  // Only the word's low byte lands, at index 4 >> 1 = 2; the high byte 0x12 is dropped.
  cart.writeWordMain(0x200004, 0x1299);
  EXPECT_EQ(cart.data[2], 0x99);
}

TEST(McdBatteryMemories, ImagesOfTheWrongSizeAreRefused) {
  McdBackupRam backup;
  backup.dirty = true;
  // One byte short: the refusal must leave both the contents and the dirty flag as they were.
  std::vector<uint8_t> image(8191, 0xAA);
  EXPECT_FALSE(backup.loadImage(image.data(), image.size()));
  EXPECT_TRUE(backup.dirty);
  EXPECT_EQ(backup.data[0], 0);
  image.push_back(0xAA);
  EXPECT_TRUE(backup.loadImage(image.data(), image.size()));
  EXPECT_FALSE(backup.dirty);
  EXPECT_EQ(backup.data[8191], 0xAA);

  McdRamCart cart(16384);
  EXPECT_FALSE(cart.loadImage(image.data(), image.size()));
  image.resize(16384, 0xBB);
  EXPECT_TRUE(cart.loadImage(image.data(), image.size()));
  EXPECT_EQ(cart.data[16383], 0xBB);
}

}  // namespace
