// The filtered samplers' weight tables in Storage.
#pragma once

#include "Filter/records.h"

// Fills the three tables of the Storage that g points to, from scratch.
void initGaussianPyrTable(Globals* g);
// The builder itself; a product may replace it (default in Filter/defaults/).
void initGaussianPyrTable_sinc(Globals* g);
