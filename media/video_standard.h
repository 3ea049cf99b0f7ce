#pragma once
// One definition for the whole console: the VDP is where the standard matters.
#include "video/video_standard.h"
