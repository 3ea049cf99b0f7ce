#pragma once
// The devices that plug into the two controller ports (pad, Mega Mouse,
// Menacer, Justifier): their per-port states and the pin-level read and write
// rules the I/O chip forwards to them.
#include <cstdint>

#include "config/io_device_type.h"

struct MousePortState {
  uint8_t outputState = 0x60;  // pin levels the CPU drives
  uint8_t phase = 0;           // handshake steps completed
  uint64_t readyMclk = ~0ull;  // when the pending step completes; all ones = none
  int16_t latchedX = 0, latchedY = 0;
  int16_t previousLatchedX = 0, previousLatchedY = 0;
  int16_t accumulatedX = 0, accumulatedY = 0;  // added by the host
  uint8_t buttons = 0;                         // low nibble sent as the buttons nibble
  uint8_t highestPhase = 0;
};

struct LightgunPortState {
  int16_t x = 160;      // native pixel
  int16_t y = 112;      // line
  uint8_t buttons = 0;  // bit 1 trigger, bit 3 start
  uint8_t outputBits = 0x40;
  uint8_t justifierSelect = 0;
  uint8_t spare = 0;
};

struct LightgunCalibration {
  int32_t x = 0;
  int32_t y = 0;
};

// What the pointer overlay and the logs show of one port's gun.
struct LightgunDiagnostic {
  uint8_t valid = 0;
  int16_t x = 0, y = 0;
  uint8_t buttons = 0;
  uint8_t trigger = 0;  // the trigger latch: buttons bit 1 as last synced
  int holdFrames = 0;   // set by the host while the trigger is latched; counts down once a frame
  uint8_t beamOnLine = 0;
  int beamPixel = 0;
  int scheduledLine = -1;
  int scheduledEventMclk = -1;
  int fireFrame = -1, fireLine = -1, fireCycle = -1, fireMclk = -1, fireEventMclk = -1;
  uint8_t externalInterruptEnabled = 0;
  uint8_t hvLatchEnabled = 0;
  // Kept by the Bus's H/V counter read.
  uint8_t hvValueValid = 0;
  uint16_t hvValue = 0;
};

// Frames a trigger stays marked after the host last reported it pulled.
inline constexpr int kLightgunTriggerHoldFrames = 6;

// Output pins show the driven level, input pins read high, bit 7 reads 0.
inline uint8_t ioPortOutputValue(uint8_t state, uint8_t ctrl) {
  return uint8_t(((state & ctrl) | uint8_t(~ctrl)) & 0x7F);
}

LightgunCalibration lightgunCalibrationForDevice(IoDeviceType type);
// Adds the user's offsets, each clamped to -200..200.
LightgunCalibration combineLightgunCalibration(LightgunCalibration base, int userX, int userY);

uint8_t readMousePort(MousePortState& mouse, uint8_t ctrl, uint64_t mclk);
void writeMousePort(MousePortState& mouse, uint8_t ctrl, uint8_t value, uint64_t mclk);

uint8_t readMenacerPort(const LightgunPortState& gun, bool beamOnLine);
uint8_t readJustifierPort(const LightgunPortState& gun, uint8_t padButtons);

// GENESIS_LOG_POINTER_INPUT, a trace of the developer mode (read once): the
// console's and the shell's pointer lines.
bool pointerInputLogEnabled();
