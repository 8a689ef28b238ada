/*
 * Fills the storage's two integer pyramid kernel tables, five kernels by sample phase, from
 * Lanczos tables built in the same call as the float table. Each weight is converted to the
 * table's element type. Without globals or storage nothing is touched.
 */
#include <type_traits>

#include "Filter/pyramids/pyr_kernels.h"
#include "Filter/pyramids/pyr_tables.h"

void initGaussianPyrTable_sinc(Globals* g) {
    if (!g || !g->storage) return;
    Storage* s = g->storage;
    int32_t t2048[5][kSamplePhases];
    int32_t t32768[5][kSamplePhases];
    BuildLanczosTables(s->gaussianPyrTableFloat, t2048, t32768);
    // The integer weights are whole numbers whatever the element type holds.
    using Element = std::remove_cvref_t<decltype(s->gaussianPyrTable2048[0][0])>;
    for (int32_t k = 0; k < 5; ++k)
        for (int32_t p = 0; p < kSamplePhases; ++p) {
            s->gaussianPyrTable2048[k][p] = Element(t2048[k][p]);
            s->gaussianPyrTable32768[k][p] = Element(t32768[k][p]);
        }
}
