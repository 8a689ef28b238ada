// The snapshot the dialog takes when it opens and puts back on Cancel.
#include "Filter/files/settings_files.h"
#include "Filter/dialog/zudaz.h"

void Ferreting(TParameters* snapshot, Globals* g) { DoTheFerret(snapshot, g, 0); }
void UnFerreting(TParameters* snapshot, Globals* g) { DoTheFerret(snapshot, g, 1); }
