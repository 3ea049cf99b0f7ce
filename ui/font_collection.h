#pragma once
// Picks one face out of a TrueType/OpenType collection by family name.
#include <cstddef>

// The index of the face whose family is `family`; 0 when none matches or
// the data is a single font.
int fontCollectionFaceIndex(const unsigned char* data, size_t size, const char* family);

// Whether face `faceIndex` of the data passes the checks Dear ImGui's font
// loader makes before it takes a font.
bool fontFaceLoads(const unsigned char* data, size_t size, int faceIndex);
