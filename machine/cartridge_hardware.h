#pragma once
// The cartridge-hardware interface lives in media/, below the machine; this
// name stays for code that still includes it from here.
#include "media/cartridge_hardware.h"
