// Mac OS Roman text, the encoding of every name the framework handles, and
// the rules that turn such a name into one component of a path on disk.
//
// The table is Apple's current one (as Python's 'mac_roman' codec has it):
// 0xC6 is U+2206 INCREMENT and 0xF0 the Apple logo U+F8FF. glibc's MACINTOSH
// differs at those two (U+0394, U+E01E); names written by a Mac use Apple's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The Unicode scalar value of one Mac OS Roman byte.
uint32_t MacRomanToUnicode(uint8_t byte);

// Decodes the UTF-8 sequence at text[*i] (i < length) into its scalar value
// and moves *i past it. False, *i unmoved, for anything else: a stray or
// missing continuation byte, an overlong form, a surrogate, a value past
// U+10FFFF.
bool NextUTF8Scalar(const char* text, size_t length, size_t* i, uint32_t* c);
// The next character of text (i < length) as every name is shown: a valid
// UTF-8 sequence's scalar value, any other byte as its Latin-1 character.
uint32_t NextShownCharacter(const char* text, size_t length, size_t* i);

// Appends the UTF-8 form of the Mac OS Roman text of the given length.
void MacRomanToUTF8(const char* text, size_t length, std::string* out);

// Converts UTF-8 to Mac OS Roman. A base letter followed by a combining mark
// (decomposed text, as names copied from a Mac often are) is composed first.
// False when the text is not valid UTF-8 or holds a character that Mac OS
// Roman cannot express; *out is then unusable.
bool UTF8ToMacRoman(const char* text, size_t length, std::string* out);
// The same, with '?' for each character (and each byte outside valid UTF-8)
// that Mac OS Roman cannot express.
void UTF8ToMacRomanWithStandIns(const char* text, size_t length, std::string* out);

// Bytes as valid UTF-8 without NULs, each byte outside a valid sequence as
// its Latin-1 character: how the toolkit shows any text (a file name in a
// file dialog among them), so that cairo never sees a string it refuses.
std::string ValidUTF8(const std::string& s);

// One name as it goes on disk: the UTF-8 form of a Mac OS Roman name. The
// name must stand as a single path component: not empty, not "." or "..",
// no '/', not starting with "._" (that prefix belongs to the Finder
// information sidecars), and at most 255 bytes once in UTF-8. Answers 0 or
// bdNamErr (-37).
int16_t MacNameToDiskName(const char* macName, std::string* diskName);
