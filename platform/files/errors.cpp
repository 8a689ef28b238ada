/*
 * Maps POSIX errno values to File Manager status codes: permission errors become afpAccessDenied,
 * a full disk or quota becomes dskFulErr, anything unlisted becomes ioErr, and 0 stays 0.
 */
#include <cerrno>

#include "platform/files/file_types.h"

int16_t OSErrFromErrno(int e) {
    switch (e) {
        case 0: return 0;
        case ENOENT: return fnfErr;
        case ENOTDIR: return dirNFErr;
        case EEXIST: return dupFNErr;
        case EACCES:
        case EPERM: return afpAccessDenied;
        case EROFS: return wPrErr;
        case ENOSPC:
        case EDQUOT: return dskFulErr;
        case ENAMETOOLONG: return bdNamErr;
        case EMFILE:
        case ENFILE: return tmfoErr;
        case EISDIR: return notAFileErr;
        case ENOMEM: return kFileMemFullErr;
        case EINVAL: return kFileParamErr;
        default: return ioErr;
    }
}
