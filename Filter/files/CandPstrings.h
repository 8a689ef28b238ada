// C strings (zero-terminated, Mac OS Roman) and length-prefixed strings
// (Str255: a length byte and at most 255 characters), and the small name
// helpers built on them. Nothing here allocates.
#pragma once

#include <cstdint>

#include "platform/mac/mac_types.h"

// Characters before the terminator, at most 32767; 0 for null.
int16_t vek_PIstrlen(const char* s);
void PIstrcpy(char* dst, const char* src);
void PIstrcat(char* dst, const char* src);
void AppendCharToCString(char* s, char c);
void AppendJPG(char* s);

// C string to Str255 in the same buffer (length cut to 255).
void Cstring2Str255(char* s);
// Str255 in a 256-byte buffer to a C string in place.
void VekStr2552Cstring(char* s);
// Str255 to a C buffer; the length, 0 for a null argument.
int16_t CopyPascalToC(const unsigned char* src, char* dst);
// A C string of at most 255 characters into a 256-byte block, the rest
// zero-filled; 0 for a null argument, else 1. Reads no further than the
// source's terminator.
int16_t Copy255b(const char* src, unsigned char* dst);

// Keeps only '0'-'9', '+', '-' (and '.' when keepDecimal), in order. With
// keepDecimal one 'e' or 'E' stays too, where it stands between a digit and
// a digit or sign: the exponent of a number written with "%.9g".
void deSpaceCString_core(char* s, unsigned char keepDecimal);
void deSpaceCString(char* s);
void deSpaceCString_keeping_decimal(char* s);
// Leading blanks, a sign, digits; saturates to the 32-bit range. 0 for null
// or no digits. Independent of the C locale.
int32_t MacCStringToNum(const char* s);
// Leading blanks, then the longest decimal number (fraction and exponent
// allowed, '.' as decimal point whatever the locale). 0 for null or none.
double MacCStringToFloat(const char* s);

// The len characters of a equal those of b from offset on (A-Z folded);
// true for len ≤ 0. The caller guarantees both ranges exist.
Boolean AMatchesB_nocase(const char* a, const char* b, int32_t len, int32_t offset);
// Index of the first a in b, or -1 (either null or empty, a longer than b).
int32_t findAinB(const char* a, const char* b, unsigned char nocase);

// The extension: from the last '.' on, dot included; none for names shorter
// than 2 characters or without a dot.
void get_extender_with_dot(char* dst, const char* name);
// Cuts the name at its last '.'.
void StripAnyExtender(char* name);
// Makes a name fit to stand in a web page and as a file name, in place:
// control characters become blanks, high bytes fold to (c & 0x7F) + 0x20,
// and '/', ':', '\' (and a '.' made by folding) become '_'.
void MakeCFilenameNonWeirdForHTMLDisplay(char* name);
