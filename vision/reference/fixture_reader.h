#pragma once
// Reads a prototype fixture folder back into planes (tools and tests only:
// the program writes fixtures and never reads them).
#include <filesystem>
#include <string>

#include "vision/zozure_didaru_fixture.h"

// Width and height from "fixture.json"; "source.rgba" and "rich.rgba" are
// required, the optional planes absent when their files are. "artwork.mask"
// is not read: its bit is in the source words' alpha. False with a one-line
// reason on a missing or short file or a size out of 1..4096.
bool readZozureDidaruPrototypeFixture(const std::filesystem::path& directory,
                                      ZozureDidaruPreparedPlanes& planes, std::string& error);
