// The well shows a dot's preset picture as it is: previews are as large as
// the well's thumbnail.
#include "Filter/dialog/memory_dots.h"

PicHandle MemoryWellPictureOfFile(Globals* g, FSRef* file) { return PresetPictureOfFile(g, file); }
