// Forks, big-endian integers and the buffered byte writer. Every integer in
// a file of the framework is big-endian; every call answers a File Manager
// status and nothing throws.
#pragma once

#include <cstdint>

#include "platform/files/file_types.h"

struct Globals;

// What a fork is opened for. A write-open of kinds 2, 4, 5 and 9 stamps the
// file's Finder type and creator first; reads and other kinds stamp nothing.
enum : int32_t {
    kFileKindRead = -1,
    kFileKindSettings = 0,
    kFileKindCopyDestination = 1,
    kFileKindLayeredImage = 2,   // '8BPS' '8BIM'
    kFileKindWebPage = 4,        // 'TEXT' 'sfri'
    kFileKindWebJPEG = 5,        // 'JPEG' '8BIM'
    kFileKindWebGIF = 9,         // 'GIFf' '8BIM'
    kFileKindMemoryDotMap = 11,
};

// Opens the data fork at mark 0, read-only or for writing; never creates and
// never truncates. 0, or the open's status (fnfErr for a missing file).
// Writing works on a private copy that replaces the file at VekCloseFile,
// and only when every write to the fork succeeded.
OSErr OpenAFileRef(FSRef* file, int16_t* fork, unsigned char forWriting, int32_t kind);
OSErr OpenAFileMacRef(FSRef* file, int16_t* fork, unsigned char forWriting, int32_t kind);
// The same for the resource fork (kept in the file's AppleDouble sidecar).
OSErr OpenAFileMacRef_resfork(FSRef* file, int16_t* fork, unsigned char forWriting);

// Closes the fork; for a written fork, the first failed write or the failure
// to put the new content in place (the file then keeps its old content).
OSErr VekCloseFile(int16_t fork);
// Cuts the fork off at its mark.
OSErr TruncateFile(int16_t fork);
OSErr MoveFilePointerToBegining(int16_t fork);

// Between native and big-endian order; the same call goes both ways.
int16_t make_SInt16_bigendian(int16_t value);
int32_t make_native_SInt32_bigendian(int32_t value);

OSErr wrByte(int16_t value, int16_t fork);   // the low 8 bits
OSErr wrShort(int16_t value, int16_t fork);
OSErr wrSInt32(int32_t value, int16_t fork);
// Reads 4 bytes. When fewer than 4 are left the value keeps what it held and
// the answer is eofErr (the mark is then at the end of the fork).
OSErr NewRdSInt32(int32_t* value, int16_t fork);
// The characters without the terminator; 99 for a null text.
OSErr wrCStringWithoutNull(const char* text, int16_t fork);
// count zero bytes; nothing (and 0) for a count of 0 or less.
OSErr wrPadBytes(int16_t count, int16_t fork);
// Reads and drops count bytes; 0 at once for a count of 0 or less. The last
// two arguments are the preview readers' and are not used.
OSErr IgnoreBytes(int32_t count, int16_t fork, int32_t readType = 0, Globals* globals = nullptr);

constexpr OSErr kNoStringToWrite = 99;

// The buffered byte writer of the layered image export: one write per 400
// bytes because the pixel loops produce one byte at a time.
struct ByteTatter {
    unsigned char buffer[400];
    int32_t count;   // bytes held, 0 … 399 between calls
    int16_t fork;
    OSErr status;    // the first failed write since TatStart
};

void TatStart(ByteTatter* tat, int16_t fork);
void TatWr1Byte(unsigned char byte, ByteTatter* tat);
// The bytes of the value in memory order: pass values already converted
// with make_SInt16_bigendian / make_native_SInt32_bigendian.
void TatWrShort(int16_t value, ByteTatter* tat);
void TatWrSint32(int32_t value, ByteTatter* tat);
// Writes what is held; answers the first failed write since TatStart.
OSErr TatWrFinish(ByteTatter* tat);
