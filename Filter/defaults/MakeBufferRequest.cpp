/*
 * Asks for four bytes per row pixel, plus 1112 for the host.
 */
#include "Filter/hooks.h"

void MakeBufferRequest(Globals* g) {
    g->rowBufferBytes = 4 * g->rowBufferLength;
    // Example: a row length of 1000 asks the host for 4000 + 1112 = 5112 bytes.
    g->filterRecord->bufferSpace = 4 * g->rowBufferLength + 1112;
}
