#pragma once
// Start-up's media step and the emergency save a lost GPU device runs.
class DesktopApp;

// DesktopApp::kContinue, or the exit status (1: the Mega-CD boot disc cannot
// be mounted, or --state met an automatic movie recording). Installs the
// emergency save for the Vulkan context.
int openStartupMedia(DesktopApp& app);
// Removes the emergency save when the shell goes.
void forgetStartupMedia(DesktopApp& app);
