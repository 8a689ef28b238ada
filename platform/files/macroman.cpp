/*
 * Converts between Mac OS Roman bytes and UTF-8 and checks names bound for disk. Decoding goes
 * byte by byte through kHighHalf into AppendUTF8. Encoding reads scalars with NextUTF8Scalar and
 * holds each one back in case a combining mark follows. It then looks the pair up in
 * kCompositions, or the single scalar in kHighHalf through ByteForScalar. ValidUTF8 and
 * NextShownCharacter share one rule: a byte outside a valid sequence stands for the Latin-1
 * character of that value. MacNameToDiskName applies the name checks and then MacRomanToUTF8.
 */
#include "platform/files/macroman.h"

#include <algorithm>
#include <cstring>

#include "platform/files/file_types.h"

namespace {

// Bytes 0x80 to 0xFF; below that Mac OS Roman is ASCII.
constexpr uint16_t kHighHalf[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Base character, combining mark, the Mac OS Roman byte of their composition.
struct Composition {
    // Both are scalar values; a pair matches when base equals the held-back scalar and mark is the
    // combining mark right after it.
    uint16_t base, mark;
    uint8_t byte;
};
constexpr Composition kCompositions[] = {
    {0x003D, 0x0338, 0xAD}, {0x0041, 0x0300, 0xCB}, {0x0041, 0x0301, 0xE7}, {0x0041, 0x0302, 0xE5},
    {0x0041, 0x0303, 0xCC}, {0x0041, 0x0308, 0x80}, {0x0041, 0x030A, 0x81}, {0x0043, 0x0327, 0x82},
    {0x0045, 0x0300, 0xE9}, {0x0045, 0x0301, 0x83}, {0x0045, 0x0302, 0xE6}, {0x0045, 0x0308, 0xE8},
    {0x0049, 0x0300, 0xED}, {0x0049, 0x0301, 0xEA}, {0x0049, 0x0302, 0xEB}, {0x0049, 0x0308, 0xEC},
    {0x004E, 0x0303, 0x84}, {0x004F, 0x0300, 0xF1}, {0x004F, 0x0301, 0xEE}, {0x004F, 0x0302, 0xEF},
    {0x004F, 0x0303, 0xCD}, {0x004F, 0x0308, 0x85}, {0x0055, 0x0300, 0xF4}, {0x0055, 0x0301, 0xF2},
    {0x0055, 0x0302, 0xF3}, {0x0055, 0x0308, 0x86}, {0x0059, 0x0308, 0xD9}, {0x0061, 0x0300, 0x88},
    {0x0061, 0x0301, 0x87}, {0x0061, 0x0302, 0x89}, {0x0061, 0x0303, 0x8B}, {0x0061, 0x0308, 0x8A},
    {0x0061, 0x030A, 0x8C}, {0x0063, 0x0327, 0x8D}, {0x0065, 0x0300, 0x8F}, {0x0065, 0x0301, 0x8E},
    {0x0065, 0x0302, 0x90}, {0x0065, 0x0308, 0x91}, {0x0069, 0x0300, 0x93}, {0x0069, 0x0301, 0x92},
    {0x0069, 0x0302, 0x94}, {0x0069, 0x0308, 0x95}, {0x006E, 0x0303, 0x96}, {0x006F, 0x0300, 0x98},
    {0x006F, 0x0301, 0x97}, {0x006F, 0x0302, 0x99}, {0x006F, 0x0303, 0x9B}, {0x006F, 0x0308, 0x9A},
    {0x0075, 0x0300, 0x9D}, {0x0075, 0x0301, 0x9C}, {0x0075, 0x0302, 0x9E}, {0x0075, 0x0308, 0x9F},
    {0x0079, 0x0308, 0xD8},
};

// Writes one, two or three bytes, split at 0x80 and 0x800; only MacRomanToUnicode's results reach
// it, and being at most 16 bits each fits in three.
void AppendUTF8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

int ByteForScalar(uint32_t c) {
    if (c < 0x80) return int(c);
    for (int k = 0; k < 128; ++k)
        if (kHighHalf[k] == c) return 0x80 + k;
    return -1;
}

}  // namespace

bool NextUTF8Scalar(const char* text, size_t length, size_t* i, uint32_t* c) {
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    uint8_t b = s[*i];
    int extra;
    uint32_t v, min;
    // ASCII needs no length check, so NextShownCharacter's fallback only ever meets bytes from
    // 0x80 up.
    if (b < 0x80) {
        *c = b;
        ++*i;
        return true;
    } else if ((b & 0xE0) == 0xC0) {
        extra = 1, v = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2, v = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3, v = b & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // The last continuation byte sits at *i + extra, which must be below length; a sequence cut
    // off by the end fails rather than reading past it.
    if (*i + extra >= length) return false;
    for (int k = 1; k <= extra; ++k) {
        uint8_t t = s[*i + k];
        if ((t & 0xC0) != 0x80) return false;
        // Example: C3 A9 starts with v = 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
        v = (v << 6) | (t & 0x3F);
    }
    // Overlong forms fail here: C0 80 decodes to 0, below the two-byte minimum 0x80.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    *i += extra + 1;
    *c = v;
    return true;
}

uint32_t NextShownCharacter(const char* text, size_t length, size_t* i) {
    uint32_t c = 0;
    if (NextUTF8Scalar(text, length, i, &c)) return c;
    // The byte itself is the Latin-1 scalar, and *i moves one byte so the caller always advances.
    return uint8_t(text[(*i)++]);
}

uint32_t MacRomanToUnicode(uint8_t byte) { return byte < 0x80 ? byte : kHighHalf[byte - 0x80]; }

void MacRomanToUTF8(const char* text, size_t length, std::string* out) {
    for (size_t i = 0; i < length; ++i) AppendUTF8(MacRomanToUnicode(uint8_t(text[i])), out);
}

namespace {

// The conversion both forms share: standIn < 0 fails on what Mac OS Roman
// cannot say, otherwise that byte takes its place.
bool ToMacRoman(const char* text, size_t length, int standIn, std::string* out) {
    out->clear();
    size_t i = 0;
    bool havePending = false;  // the last scalar, held back in case a mark follows
    uint32_t pending = 0;
    auto put = [&](int b) {
        if (b < 0 && standIn < 0) return false;
        out->push_back(char(b < 0 ? standIn : b));
        return true;
    };
    auto flush = [&]() -> bool {
        if (!havePending) return true;
        havePending = false;
        return put(ByteForScalar(pending));
    };
    while (i < length) {
        uint32_t c;
        if (!NextUTF8Scalar(text, length, &i, &c)) {
            if (standIn < 0 || !flush()) return false;
            put(-1);
            ++i;
            continue;
        }
        if (havePending && c >= 0x0300 && c <= 0x036F) {
            const Composition* hit = nullptr;
            for (const auto& k : kCompositions)
                if (k.base == pending && k.mark == c) hit = &k;
            havePending = false;
            if (!put(hit ? hit->byte : -1)) return false;
            continue;
        }
        if (!flush()) return false;
        pending = c;
        havePending = true;
    }
    // The last scalar is still held when the loop ends and goes out here.
    return flush();
}

}  // namespace

bool UTF8ToMacRoman(const char* text, size_t length, std::string* out) { return ToMacRoman(text, length, -1, out); }

void UTF8ToMacRomanWithStandIns(const char* text, size_t length, std::string* out) {
    ToMacRoman(text, length, '?', out);
}

std::string ValidUTF8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t start = i;
        const uint32_t c = NextShownCharacter(s.data(), s.size(), &i);
        if (c == 0) continue;  // a NUL shows as nothing, and would cut the text for cairo
        // More than one byte consumed means a valid multi-byte sequence, copied as is; a single
        // byte below 0x80 is ASCII.
        if (i - start > 1 || c < 0x80) {
            out.append(s, start, i - start);
        } else {
            // A byte outside a valid sequence, as its Latin-1 character: a
            // file name in Latin-1 or a typed 0xE9 reads as meant, and cairo
            // never meets a bad sequence.
            out += char(0xC0 | (c >> 6));
            // Example: the stray byte 0xE9 becomes C3 A9.
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int16_t MacNameToDiskName(const char* macName, std::string* diskName) {
    diskName->clear();
    size_t n = std::strlen(macName);
    // bdNamErr comes from file_types.h; these checks run on the Mac OS Roman bytes before
    // conversion.
    if (n == 0 || std::strchr(macName, '/') != nullptr) return bdNamErr;
    if (std::strcmp(macName, ".") == 0 || std::strcmp(macName, "..") == 0) return bdNamErr;
    if (n >= 2 && macName[0] == '.' && macName[1] == '_') return bdNamErr;
    MacRomanToUTF8(macName, n, diskName);
    // Bytes from 0x80 up grow to two or three bytes each, so a name well under 255 Mac bytes can
    // be refused. diskName is emptied so no partial name is left.
    if (diskName->size() > 255) {
        diskName->clear();
        return bdNamErr;
    }
    return 0;
}
