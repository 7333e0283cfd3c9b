// A library that looks like the vendor's but lacks most of its functions.
#include "adapter/ftd2xx_types.h"

extern "C" __attribute__((visibility("default"))) FT_STATUS FT_Open(int, FT_HANDLE*) { return FT_OK; }
extern "C" __attribute__((visibility("default"))) FT_STATUS FT_Close(FT_HANDLE) { return FT_OK; }
