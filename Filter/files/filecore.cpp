/*
 * Opens a file's data or resource fork, reads and writes big-endian integers at the fork's mark,
 * and batches single bytes through a ByteTatter. Opening for writing first stamps a type and
 * creator, but only for the four kinds in the table. A ByteTatter needs TatStart first, then any
 * number of TatWr calls, then TatWrFinish. Until TatWrFinish runs, up to 399 bytes can sit
 * unwritten in its buffer. Errors along the way are kept, and only the first is reported.
 */
#include "Filter/files/filecore.h"

#include <bit>
#include <cstring>

#include "Filter/files/filestuff.h"
#include "platform/files/forks.h"

namespace {

struct KindStamp {
    int32_t kind;
    OSType type, creator;
};
// Each writable kind maps to one type and creator pair; a kind not listed here is opened without
// any stamp.
constexpr KindStamp kStamps[] = {
    {kFileKindLayeredImage, FourCC("8BPS"), FourCC("8BIM")},
    {kFileKindWebPage, FourCC("TEXT"), FourCC("sfri")},
    {kFileKindWebJPEG, FourCC("JPEG"), FourCC("8BIM")},
    {kFileKindWebGIF, FourCC("GIFf"), FourCC("8BIM")},
};

OSErr WriteRaw(int16_t fork, const void* bytes, int32_t count) { return ForkWrite(fork, count, bytes); }

// 48 and -48 from an open count as success.
OSErr OpenResult(OSErr e) { return (e == 48 || e == -48) ? 0 : e; }

}  // namespace

OSErr OpenAFileRef(FSRef* file, int16_t* fork, unsigned char forWriting, int32_t kind) {
    return OpenAFileMacRef(file, fork, forWriting, kind);
}

OSErr OpenAFileMacRef(FSRef* file, int16_t* fork, unsigned char forWriting, int32_t kind) {
    if (!file || !fork) return kFileParamErr;
    if (forWriting) {
        // The stamp goes on before the fork is opened, and its own status is not checked, so a
        // failed stamp never stops the open.
        for (const auto& s : kStamps)
            if (s.kind == kind) MacApplyTypeCreator_ref(file, s.type, s.creator);
    }
    return OpenResult(ForkOpen(file->path, ForkKind::data, forWriting != 0, fork));
}

OSErr OpenAFileMacRef_resfork(FSRef* file, int16_t* fork, unsigned char forWriting) {
    if (!file || !fork) return kFileParamErr;
    return OpenResult(ForkOpen(file->path, ForkKind::resource, forWriting != 0, fork));
}

OSErr VekCloseFile(int16_t fork) { return ForkClose(fork); }

OSErr TruncateFile(int16_t fork) { return ForkTruncateAtMark(fork); }

OSErr MoveFilePointerToBegining(int16_t fork) { return ForkSetPosition(fork, 0); }

// On a little-endian machine the two bytes swap: 0x1234 becomes 0x3412. On a big-endian machine
// the value comes back unchanged.
int16_t make_SInt16_bigendian(int16_t value) {
    if constexpr (std::endian::native == std::endian::little)
        return int16_t(((uint16_t(value) & 0xFF) << 8) | (uint16_t(value) >> 8));
    return value;
}

// On a little-endian machine the byte order reverses: 0x11223344 becomes 0x44332211.
int32_t make_native_SInt32_bigendian(int32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v = uint32_t(value);
        return int32_t((v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24));
    }
    return value;
}

OSErr wrByte(int16_t value, int16_t fork) {
    unsigned char b = uint8_t(value);
    return WriteRaw(fork, &b, 1);
}

// Always writes most significant byte first, whatever the machine: 0x1234 goes out as 0x12 then
// 0x34.
OSErr wrShort(int16_t value, int16_t fork) {
    unsigned char b[2] = {uint8_t(uint16_t(value) >> 8), uint8_t(value)};
    return WriteRaw(fork, b, 2);
}

OSErr wrSInt32(int32_t value, int16_t fork) {
    uint32_t v = uint32_t(value);
    unsigned char b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return WriteRaw(fork, b, 4);
}

OSErr NewRdSInt32(int32_t* value, int16_t fork) {
    unsigned char b[4];
    int32_t got = 0;
    OSErr e = ForkRead(fork, 4, b, &got);
    // A read that returns fewer than 4 bytes without an error counts as eofErr, and *value is left
    // untouched on any failure.
    if (e != 0 || got != 4) return e != 0 ? e : eofErr;
    // A null value pointer just consumes the four bytes.
    if (value)
        *value = int32_t((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]));
    return 0;
}

OSErr wrCStringWithoutNull(const char* text, int16_t fork) {
    if (!text) return kNoStringToWrite;
    return WriteRaw(fork, text, int32_t(std::strlen(text)));
}

OSErr wrPadBytes(int16_t count, int16_t fork) {
    OSErr e = 0;
    // Only the last write's status is returned; an earlier failure is overwritten by a later
    // success.
    for (int16_t k = 0; k < count; ++k) e = wrByte(0, fork);
    return e;
}

// Skips count bytes by reading them in 256-byte steps into a scratch buffer; the third and fourth
// parameters are not used.
OSErr IgnoreBytes(int32_t count, int16_t fork, int32_t, Globals*) {
    unsigned char sink[256];
    OSErr e = 0;
    while (count > 0) {
        int32_t step = count > 256 ? 256 : count;
        int32_t got = 0;
        e = ForkRead(fork, step, sink, &got);
        if (e != 0) return e;
        count -= step;
    }
    return e;
}

// Must run before any TatWr call on this ByteTatter, since it resets the count and the saved
// status.
void TatStart(ByteTatter* tat, int16_t fork) {
    tat->count = 0;
    tat->fork = fork;
    tat->status = 0;
}

void TatWr1Byte(unsigned char byte, ByteTatter* tat) {
    tat->buffer[tat->count++] = byte;
    // The buffer is flushed once it reaches 400 bytes. A failed flush still empties it, so those
    // bytes are dropped, but only the first error is kept in status.
    if (tat->count > 399) {
        OSErr e = WriteRaw(tat->fork, tat->buffer, 400);
        if (e != 0 && tat->status == 0) tat->status = e;
        tat->count = 0;
    }
}

// Bytes go out in the machine's own order, as memcpy lays them, not big-endian the way wrShort and
// wrSInt32 write them.
void TatWrShort(int16_t value, ByteTatter* tat) {
    unsigned char b[2];
    std::memcpy(b, &value, 2);
    TatWr1Byte(b[0], tat);
    TatWr1Byte(b[1], tat);
}

void TatWrSint32(int32_t value, ByteTatter* tat) {
    unsigned char b[4];
    std::memcpy(b, &value, 4);
    for (unsigned char c : b) TatWr1Byte(c, tat);
}

// Writes whatever is left in the buffer, then returns the first error of the whole run, or 0.
OSErr TatWrFinish(ByteTatter* tat) {
    if (tat->count > 0) {
        OSErr e = WriteRaw(tat->fork, tat->buffer, tat->count);
        if (e != 0 && tat->status == 0) tat->status = e;
    }
    tat->count = 0;
    return tat->status;
}
