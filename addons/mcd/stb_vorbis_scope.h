#pragma once
// Every allocation the Vorbis decoder makes between these two calls on one
// thread is released by the second, whatever state the decoder gave up in.
#ifdef __cplusplus
extern "C" {
#endif
void zdVorbisScopeBegin(void);
void zdVorbisScopeEnd(void);
#ifdef __cplusplus
}
#endif
