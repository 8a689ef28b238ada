// Memory Manager stand-in: handles and pointers on malloc.
//
// A handle points at the first field of a master block, the data pointer, so
// *h is the data as everywhere else; the size sits beside it. The host's
// handle suite hands out the same blocks, so either side may dispose what
// the other made.
#pragma once

#include <cstdint>

#include "platform/mac/mac_types.h"

Handle NewHandle(int32_t size);       // zero-filled; null on failure or a negative size
Handle NewHandleClear(int32_t size);  // same as NewHandle
void DisposeHandle(Handle h);         // null is ignored
int32_t GetHandleSize(Handle h);      // 0 for null
OSErr SetHandleSize(Handle h, int32_t newSize);  // keeps the content, zero-fills growth
Ptr NewPtr(int32_t size);             // zero-filled
void DisposePtr(Ptr p);
