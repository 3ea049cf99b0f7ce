// The Ogg Vorbis decoder of Debian's libstb-dev, compiled into this library.
#include <stb/stb_vorbis.h>
