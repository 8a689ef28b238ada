/* Preloaded into filterhost by a test: renames the folder MOVE_FROM names
 * to MOVE_TO before filterhost's main runs, as the owner of a folder may do
 * at any moment after a program was started from inside it. Only in
 * filterhost itself, not in the programs that start it. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>

__attribute__((constructor)) static void MoveFolder(void) {
    const char* started = (const char*)getauxval(AT_EXECFN);
    const char* from = getenv("MOVE_FROM");
    const char* to = getenv("MOVE_TO");
    const char* slash = started ? strrchr(started, '/') : NULL;
    const char* name = slash ? slash + 1 : started;
    if (!name || strcmp(name, "filterhost") != 0 || !from || !to) return;
    if (rename(from, to) != 0) perror("move_folder");
}
