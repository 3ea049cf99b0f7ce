#pragma once
// Serves the texture requests of a frame drawn without a renderer (the null
// mode of AppUI): creations get a made-up id, updates are taken, and
// destructions are marked done. It counts each kind.
struct ImDrawData;

struct NullTextureServer {
  int creates = 0;
  int updates = 0;
  int destroys = 0;
  unsigned long long nextId = 1;

  // Call after ImGui::Render with its draw data.
  void serve(ImDrawData* drawData);
};
