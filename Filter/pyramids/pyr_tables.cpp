/*
 * Fills the sampler weight tables through initGaussianPyrTable_sinc.
 */
#include "Filter/pyramids/pyr_tables.h"

void initGaussianPyrTable(Globals* g) { initGaussianPyrTable_sinc(g); }
