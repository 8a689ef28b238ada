#include <cstdio>
#include <cstring>

#include "Filter/product.h"
#include "Filter/dialog/random_settings.h"

void GetRandomName(Globals* g) {
    char* tail = reinterpret_cast<char*>(&ParamByte(g, kProduct.tailByteOffset));
    std::memset(tail, 0, kTailTextBytes);
    std::snprintf(tail, kTailTextBytes, "random settings.%s", kProduct.settingsExtension);
}
