// A test helper library that interposes lstat and fstatat: once armed, a
// check of `path` that does not follow links sees what is at `decoy`
// instead. With a link at `path` and a regular file at `decoy` it stands for
// a link swapped in after the regular-file check and before the open.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
void lstat_decoy_arm(const char* path, const char* decoy);
void lstat_decoy_disarm(void);
/* How many checks of the armed path were answered with the decoy. */
int lstat_decoy_answered(void);
#ifdef __cplusplus
}
#endif
