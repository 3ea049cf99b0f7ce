/*
 * Moves texture requests to the states a renderer would leave them in, without touching any
 * pixels.
 */
#include "ui/null_texture_server.h"

#include "imgui.h"

void NullTextureServer::serve(ImDrawData* drawData) {
  if (!drawData || !drawData->Textures) {
    return;
  }
  for (ImTextureData* tex : *drawData->Textures) {
    switch (tex->Status) {
      case ImTextureStatus_WantCreate:
        tex->SetTexID(static_cast<ImTextureID>(nextId++));
        tex->SetStatus(ImTextureStatus_OK);
        ++creates;
        break;
      case ImTextureStatus_WantUpdates:
        tex->SetStatus(ImTextureStatus_OK);
        ++updates;
        break;
      case ImTextureStatus_WantDestroy:
        // Draw commands of the current frame may still use the texture, so it waits as WantDestroy
        // until a frame has passed without it.
        if (tex->UnusedFrames > 0) {
          tex->SetTexID(ImTextureID_Invalid);
          tex->SetStatus(ImTextureStatus_Destroyed);
          ++destroys;
        }
        break;
      default: break;
    }
  }
}
