// The stb_image decoder for the Windows program. The Linux program links
// Debian's libstb instead; both use the same header, /usr/include/stb/stb_image.h.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
