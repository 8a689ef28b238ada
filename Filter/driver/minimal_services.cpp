// Minimal bodies of services that later subsystems own (the maker's web
// page).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Filter/product.h"
#include "Filter/driver/driver.h"
#include "Filter/driver/services.h"
#include "platform/mac/quickdraw.h"

void PaintWhiteRect(Rect* r) { PaintRectColour(r, 0xFFFFFFFFu); }
