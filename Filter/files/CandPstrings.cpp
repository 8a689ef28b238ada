/*
 * Works on strings in caller-owned buffers: lengths, copies and appends, in-place switches between
 * zero-terminated and length-prefixed form, digit filtering, locale-free number parsing, substring
 * search and file-name extension handling. The three helpers in the anonymous namespace test ASCII
 * only, so case folding and digit checks ignore every other byte.
 */
#include "Filter/files/CandPstrings.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace {
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Stops at 32767 so the count fits int16_t, and a longer string reports 32767. findAinB and the
// name helpers therefore see at most that many characters.
int16_t vek_PIstrlen(const char* s) {
    if (!s) return 0;
    int16_t n = 0;
    while (n < 32767 && s[n] != 0) ++n;
    return n;
}

void PIstrcpy(char* dst, const char* src) { std::strcpy(dst, src); }

void PIstrcat(char* dst, const char* src) { std::strcat(dst, src); }

void AppendCharToCString(char* s, char c) {
    if (!s) return;
    size_t n = std::strlen(s);
    s[n] = c;
    s[n + 1] = 0;
}

void AppendJPG(char* s) { std::strcat(s, ".jpg"); }

// memmove is needed because the ranges overlap. A 300-character string keeps its first 255
// characters with 255 in byte 0, and the buffer must hold n + 1 bytes.
void Cstring2Str255(char* s) {
    if (!s) return;
    size_t n = std::strlen(s);
    if (n > 255) n = 255;
    std::memmove(s + 1, s, n);
    s[0] = char(uint8_t(n));
}

void VekStr2552Cstring(char* s) {
    if (!s) return;
    uint8_t n = uint8_t(s[0]);
    std::memmove(s, s + 1, 255);
    s[n] = 0;
}

int16_t CopyPascalToC(const unsigned char* src, char* dst) {
    if (!src || !dst) return 0;
    int16_t n = src[0];
    std::memcpy(dst, src + 1, size_t(n));
    dst[n] = 0;
    return n;
}

int16_t Copy255b(const char* src, unsigned char* dst) {
    if (!src || !dst) return 0;
    size_t n = 0;
    while (n < 255 && src[n] != 0) ++n;
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, 256 - n);
    return 1;
}

// With keepDecimal 0, "1.5e-07" becomes "15-07"; with keepDecimal 1 it stays "1.5e-07". previous
// is updated for dropped characters too, so in "12 e5" the 'e' follows a blank and is dropped,
// giving "125".
void deSpaceCString_core(char* s, unsigned char keepDecimal) {
    if (!s) return;
    // Filtering only ever shortens, so it works in place at any length.
    char* out = s;
    char previous = 0;
    bool exponent = false;
    for (const char* in = s; *in; ++in) {
        const char c = *in;
        if (Digit(c) || c == '+' || c == '-' || (keepDecimal && c == '.')) {
            *out++ = c;
        } else if (keepDecimal && !exponent && (c == 'e' || c == 'E') && Digit(previous) &&
                   (Digit(in[1]) || in[1] == '+' || in[1] == '-')) {
            // A box shows large and tiny values as "1e+06", "2.5e-07".
            *out++ = c;
            exponent = true;
        }
        previous = c;
    }
    *out = 0;
}

void deSpaceCString(char* s) { deSpaceCString_core(s, 0); }

void deSpaceCString_keeping_decimal(char* s) { deSpaceCString_core(s, 1); }

int32_t MacCStringToNum(const char* s) {
    if (!s) return 0;
    while (Blank(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int64_t v = 0;
    for (; Digit(*s); ++s) {
        v = v * 10 + (*s - '0');
        // Clamping at INT32_MAX + 1 keeps v from overflowing on long digit runs and still lets
        // "-2147483648" come back exact. The positive side is cut to INT32_MAX at the end.
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
    }
    if (negative) return int32_t(-v);
    return v > INT32_MAX ? INT32_MAX : int32_t(v);
}

double MacCStringToFloat(const char* s) {
    if (!s) return 0;
    while (Blank(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    // from_chars refuses a leading '+' and would also read "inf" or "nan". So the sign is taken
    // off above, and the text must start with a digit, or with '.' and a digit.
    if (!Digit(*s) && !(*s == '.' && Digit(s[1]))) return 0;
    double v = 0;
    auto r = std::from_chars(s, s + std::strlen(s), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero.
        const char* e = s;
        while (Digit(*e) || *e == '.') ++e;
        // Only the exponent's sign decides: "1e400" gives HUGE_VAL, "1e-400" gives 0.
        bool tiny = (*e == 'e' || *e == 'E') && e[1] == '-';
        v = tiny ? 0.0 : HUGE_VAL;
    } else if (r.ec != std::errc()) {
        v = 0;
    }
    return negative ? -v : v;
}

Boolean AMatchesB_nocase(const char* a, const char* b, int32_t len, int32_t offset) {
    for (int32_t k = 0; k < len; ++k)
        if (Fold(a[k]) != Fold(b[offset + k])) return 0;
    return 1;
}

int32_t findAinB(const char* a, const char* b, unsigned char nocase) {
    int32_t la = vek_PIstrlen(a), lb = vek_PIstrlen(b);
    if (la == 0 || lb == 0 || la > lb) return -1;
    for (int32_t at = 0; at + la <= lb; ++at) {
        bool same = nocase ? AMatchesB_nocase(a, b, la, at) : std::memcmp(a, b + at, size_t(la)) == 0;
        if (same) return at;
    }
    return -1;
}

void get_extender_with_dot(char* dst, const char* name) {
    if (!dst) return;
    dst[0] = 0;
    if (!name) return;
    // "photo.tif" gives ".tif", "a.tar.gz" gives ".gz", and a name with no dot leaves dst empty.
    int32_t n = vek_PIstrlen(name);
    if (n < 2) return;
    const char* dot = std::strrchr(name, '.');
    if (dot) std::strcpy(dst, dot);
}

void StripAnyExtender(char* name) {
    if (!name) return;
    char* dot = std::strrchr(name, '.');
    if (dot) *dot = 0;
}

void MakeCFilenameNonWeirdForHTMLDisplay(char* name) {
    if (!name) return;
    int32_t n = vek_PIstrlen(name);
    for (int32_t k = 0; k < n; ++k) {
        uint8_t c = uint8_t(name[k]);
        // Control bytes become blanks. A high byte folds to (c & 0x7F) + 0x20: 0xC1 gives 0x41 +
        // 0x20 = 'a', while 0x8E gives '.', which becomes '_' instead.
        if (c < 0x20) {
            name[k] = ' ';
            continue;
        }
        if (c >= 0x80) {
            c = uint8_t((c & 0x7F) + 0x20);
            if (c == '.') {
                name[k] = '_';
                continue;
            }
        }
        if (c == '/' || c == ':' || c == '\\') c = '_';
        name[k] = char(c);
    }
}
