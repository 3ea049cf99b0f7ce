#include "ui/font_collection.h"

#include <cstring>

// Dear ImGui's own copy of stb_truetype, compiled here privately for its
// name-table lookup.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include "imstb_truetype.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// The name record `nameId` of the face in the Windows Unicode English entry
// (UTF-16 big-endian), compared with an ASCII family name.
bool faceNameIs(const stbtt_fontinfo& info, int nameId, const char* family) {
  int length = 0;
  const char* name = stbtt_GetFontNameString(&info, &length, STBTT_PLATFORM_ID_MICROSOFT,
                                             STBTT_MS_EID_UNICODE_BMP, STBTT_MS_LANG_ENGLISH, nameId);
  if (!name) {
    return false;
  }
  const size_t n = std::strlen(family);
  if (static_cast<size_t>(length) != n * 2) {
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    if (name[i * 2] != 0 || name[i * 2 + 1] != family[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

int fontCollectionFaceIndex(const unsigned char* data, size_t size, const char* family) {
  if (!data || size < 12) {
    return 0;
  }
  const int faces = stbtt_GetNumberOfFonts(data);
  for (int i = 0; i < faces; ++i) {
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, i))) {
      continue;
    }
    // Typographic family first (16), then the legacy family (1).
    if (faceNameIs(info, 16, family) || faceNameIs(info, 1, family)) {
      return i;
    }
  }
  return 0;
}

bool fontFaceLoads(const unsigned char* data, size_t size, int faceIndex) {
  if (!data || size < 12) {
    return false;
  }
  const int offset = stbtt_GetFontOffsetForIndex(data, faceIndex);
  stbtt_fontinfo info;
  return offset >= 0 && stbtt_InitFont(&info, data, offset) != 0;
}
