#pragma once
// The VDP header and the cartridge record each define VideoStandard with the
// same values. Until the two share one definition, the console includes the
// cartridge record with its copy renamed, so both can be seen together; the
// console only uses the VDP's.
#include "video/vdp.h"

#define VideoStandard CartridgeVideoStandard
#include "media/cartridge.h"
#undef VideoStandard
