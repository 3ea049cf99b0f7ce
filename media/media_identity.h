#pragma once
// What the listeners of newly opened media (the debugger's symbols and
// session, the movie key) know it by: worked out once where the media
// opens, so that none of them stems the path or hashes the file again.
#include <filesystem>
#include <string>

struct MediaIdentity {
  std::filesystem::path path;  // the file as opened
  std::string stem;            // its name without the last extension
  // The SHA-1 the session's per-game files know the media by: the
  // cartridge image's (for a lock-on pair, the pair's key, which joins
  // both images' SHA-1s), else the file's own; empty when neither is known.
  std::string sha1;
  // What a movie records and checks the media by: the cartridge's SHA-1
  // (and "+" and a staged disc's stem), else the session's identity, else
  // "unknown".
  std::string movieKey;
};
