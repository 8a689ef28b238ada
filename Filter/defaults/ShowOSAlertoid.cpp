// Without a window toolkit the standard alert speaks on stderr and answers OK.
#include <cstdio>

#include "Filter/product.h"
#include "Filter/export/rendercore.h"

int16_t ShowOSAlertoid(const char* message, const char* explanation) {
    std::fprintf(stderr, "%s: %s %s\n", kProduct.name, message ? message : "", explanation ? explanation : "");
    return 1;
}
