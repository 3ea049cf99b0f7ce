#pragma once
// Every allocation the Vorbis decoder makes while a heap is in use on this
// thread goes to that heap, and is released when the heap is freed,
// whatever state the decoder gave up in. A heap holds no more than the
// budget: an allocation past it fails as out of memory, which the decoder
// reports by refusing the stream. Each open decoder has a heap of its own,
// so that one may stay open between calls while others open and close.
#include <stddef.h>

// The budget of one open. The encoder's stereo 44,100 Hz setups, at every
// quality from -1 to 10, hold 34 to 44 codebooks of at most 6,561 entries,
// and the decoder holds under 256 KiB for them and its buffers (under
// 400 KiB by the setup check's count); blocks of the largest size the format
// allows would add about 150 KiB. Twenty times that leaves room for other
// encoders' larger codebooks, while a codebook of a million entries, which
// no encoder writes, is refused: 13 bytes of header may ask for 16,777,215
// entries and over 200 MB of tables. Building tables costs some tens of
// nanoseconds a byte at most, so even a refusal at the budget takes only a
// fraction of a second.
#define ZD_VORBIS_BUDGET ((size_t)8 << 20)

#ifdef __cplusplus
extern "C" {
#endif
typedef struct ZdVorbisHeap ZdVorbisHeap;
// Null when there is no memory for the record.
ZdVorbisHeap* zdVorbisHeapNew(void);
// Releases everything the heap holds, and the heap.
void zdVorbisHeapFree(ZdVorbisHeap* heap);
// The decoder's allocations on this thread go to `heap` (none with null,
// which fails them) until the next call; returns the heap in use before.
ZdVorbisHeap* zdVorbisHeapUse(ZdVorbisHeap* heap);
// The most the last heap freed on this thread held at once, in bytes.
size_t zdVorbisScopePeak(void);
// The decoder's own count of values in a lattice codebook of these entries
// and dimensions (negative when there is none), so that a check made before
// the decoder runs reads the setup header exactly as it will.
int zdVorbisLookup1Values(int entries, int dimensions);

// Seeks that land exactly where the decode from the start is at a sample,
// on the stream's own decoder, in streams whose granule positions count
// samples as that decode does (as encoders write them).
typedef struct stb_vorbis stb_vorbis;
// Where the first page after the headers lies in the file.
unsigned int zdVorbisFirstAudioPage(stb_vorbis* f);
// Decodes from the start, at most `packets` packets, up to the first packet
// whose end a page's granule position gives, adding the samples decoded to
// `decoded`: 1 when the samples given up to there agree with that position,
// 0 when they do not (a stream cut from a longer one counts from a later
// sample) or no such packet comes. Leaves the decoder anywhere.
int zdVorbisGranulesAgree(stb_vorbis* f, int packets, unsigned long long* decoded);
// Starts the decode at the page that starts `pageStart` bytes into the file,
// whose last packet ends on it and begins on it: that packet is decoded and
// its samples dropped, so that the samples given next are those from
// stb_vorbis_get_sample_offset on, as the decode from the start gives them
// where the granule positions agree. `granule` gets the page's granule
// position (its low 32 bits, as the decoder reads it). 0 when the page is
// not such a page (the decoder is then no longer usable).
int zdVorbisSeekPage(stb_vorbis* f, unsigned int pageStart, unsigned int* granule);
// Decodes on from where the decoder stands, a packet at a time, adding the
// samples each gives to `position` and `decoded`, until it has decoded the
// packet whose end the granule position of the page at `pageStart` (of
// sequence number `pageSequence`, ending at `pageEnd`) gives, reading that
// page where it lies: 1 then, with `reckoned` set to the position the
// decoder takes from the granule there (what a seek to the page starts
// from). 0 when the decode reads past the page's end without (it took the
// page's bytes for something else, or skipped that packet), -1 when the
// decode ends first. Leaves the decoder there.
int zdVorbisDecodeThroughPage(stb_vorbis* f, unsigned int pageStart, unsigned int pageSequence,
                              unsigned int pageEnd, unsigned long long* position, unsigned long long* decoded,
                              unsigned long long* reckoned);
#ifdef __cplusplus
}
#endif
