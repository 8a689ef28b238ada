// A product without a control table: every item gets the defaults.
#include "Filter/dialog/zudaz.h"

void GetAssociations(int16_t, int16_t* partner, int16_t* main, int32_t* kind, int32_t* spare1, int32_t* spare2,
                     int32_t* spare3, int32_t* spare4, int32_t* extra, int32_t* min, int32_t* max) {
    *partner = -1;
    *main = -1;
    *kind = -1;
    *spare1 = *spare2 = *spare3 = *spare4 = -1;
    *extra = 0;
    *min = 0;
    *max = 100;
}
