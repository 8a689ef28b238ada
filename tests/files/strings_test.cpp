// String and file-name helpers: the stated cases as tables.
#include <gtest/gtest.h>

#include <cstring>
#include <climits>
#include <string>

#include "Filter/files/CandPstrings.h"

namespace {

TEST(Strings, LengthIsCappedAndNullSafe) {
    std::string big(40000, 'x');
    EXPECT_EQ(vek_PIstrlen(big.c_str()), 32767);
    EXPECT_EQ(vek_PIstrlen(""), 0);
    EXPECT_EQ(vek_PIstrlen(nullptr), 0);
    EXPECT_EQ(vek_PIstrlen("abc"), 3);

    // s has 16 bytes; "ab" plus 'c' plus ".jpg" and the terminator need only 8, so both appends
    // stay inside the array.
    char s[16] = "ab";
    AppendCharToCString(s, 'c');
    AppendJPG(s);
    EXPECT_STREQ(s, "abc.jpg");
    // A null target for the append must return without writing; the test passes if nothing
    // crashes.
    AppendCharToCString(nullptr, 'c');
    // PIstrcpy writes from the start, so the earlier "abc.jpg" is replaced, and the concatenation
    // then gives exactly "xyz".
    PIstrcpy(s, "x");
    PIstrcat(s, "yz");
    EXPECT_STREQ(s, "xyz");
}

TEST(Strings, PascalAndCFormsConvertBothWays) {
    char buf[320];
    std::string long300(300, 'q');
    long300[0] = 'a';
    std::strcpy(buf, long300.c_str());
    // A Pascal string keeps its length in byte 0, so at most 255 characters fit. The 300-character
    // input is cut to 255: byte 0 becomes 255, the first character moves to index 1, and index 255
    // holds the last kept character.
    Cstring2Str255(buf);
    EXPECT_EQ(uint8_t(buf[0]), 255);
    EXPECT_EQ(buf[1], 'a');
    EXPECT_EQ(buf[255], 'q');

    // Length byte 3 followed by five letters shows that the conversion obeys the length and
    // ignores the 'd' and 'e' beyond it.
    char p[256] = {3, 'a', 'b', 'c', 'd', 'e'};
    VekStr2552Cstring(p);
    EXPECT_STREQ(p, "abc");

    unsigned char pascal[256] = {5, 'h', 'e', 'l', 'l', 'o'};
    char c[256];
    // CopyPascalToC returns how many characters it copied: 5 here, and 0 for a null source.
    EXPECT_EQ(CopyPascalToC(pascal, c), 5);
    EXPECT_STREQ(c, "hello");
    EXPECT_EQ(CopyPascalToC(nullptr, c), 0);

    // From a short C string: only up to its terminator is read.
    const char* shortText = "hi";
    unsigned char block[256];
    // The 0x77 fill shows which bytes Copy255b writes. The zeros at index 2 and at index 255 show
    // that it clears the rest of the block rather than leaving the fill. It returns 1 for this
    // two-character input.
    std::memset(block, 0x77, sizeof block);
    EXPECT_EQ(Copy255b(shortText, block), 1);
    EXPECT_EQ(block[0], 'h');
    EXPECT_EQ(block[2], 0);
    EXPECT_EQ(block[255], 0);
    // Converting the block afterwards gives length 2, which confirms that a terminator sits right
    // after "hi".
    Cstring2Str255(reinterpret_cast<char*>(block));
    EXPECT_EQ(block[0], 2);
    EXPECT_EQ(Copy255b(nullptr, block), 0);
    // Both converters are called with null only to show that they return without touching memory.
    Cstring2Str255(nullptr);
    VekStr2552Cstring(nullptr);
}

// keepDecimal decides whether '.' and one exponent survive. With 0, "3.5" collapses to "35" and
// "1e+06" loses its 'e'. Spaces, unit words and high bytes are always dropped, while signs stay.
TEST(Strings, EditBoxTextIsCleanedAndParsed) {
    struct Clean {
        const char* in;
        unsigned char keepDecimal;
        const char* out;
    } cleans[] = {
        {" -12 %", 0, "-12"}, {"3.5 px", 1, "3.5"}, {"3.5", 0, "35"},
        {"", 0, ""},          {"45\xA1", 0, "45"},   {"+7 deg", 1, "+7"},
        // One exponent survives, between a digit and a digit or sign.
        {"1e+06", 1, "1e+06"}, {"2.5E-3 px", 1, "2.5E-3"}, {"1e+06", 0, "1+06"},
        {"1e", 1, "1"},       {"be 5", 1, "5"},      {"1e5e3", 1, "1e53"},
        {"1 e5", 1, "15"},    {"3 deg", 1, "3"},
    };
    // Cleaning works in place, so each case copies its input into a fresh 64-byte buffer, which is
    // large enough for every row of the table.
    for (const auto& c : cleans) {
        char s[64];
        std::strcpy(s, c.in);
        deSpaceCString_core(s, c.keepDecimal);
        EXPECT_STREQ(s, c.out) << c.in;
    }
    // 1000 digits followed by " x" checks that the wrapper keeps long text: after cleaning,
    // exactly the 1000 digits remain.
    std::string huge(1000, '1');
    huge += " x";
    deSpaceCString(huge.data());
    EXPECT_EQ(std::strlen(huge.c_str()), 1000u);
    deSpaceCString(nullptr);

    // Each input is parsed twice. i is the integer parse: it stops at '.' or 'e' and clamps to
    // INT32_MAX or INT32_MIN. d is the floating parse of the whole number, so "1e3" gives 1 and
    // 1000.0.
    struct Num {
        const char* in;
        int32_t i;
        double d;
    } nums[] = {
        {"42", 42, 42.0},         {"  -17", -17, -17.0},      {"+8", 8, 8.0},
        {"3.5", 3, 3.5},          {"-0.25", 0, -0.25},        {"1e3", 1, 1000.0},
        {"abc", 0, 0.0},          {"", 0, 0.0},               {"99999999999", INT32_MAX, 99999999999.0},
        {"-99999999999", INT32_MIN, -99999999999.0},          {".5", 0, 0.5},
        {"1e+06", 1, 1e6},        {"-2.5e-07", -2, -2.5e-7},  {"2.5E-3", 2, 0.0025},
    };
    // EXPECT_EQ compares the doubles exactly, so the parse must land on the same nearest double as
    // each literal in the table.
    for (const auto& n : nums) {
        EXPECT_EQ(MacCStringToNum(n.in), n.i) << n.in;
        EXPECT_EQ(MacCStringToFloat(n.in), n.d) << n.in;
    }
    EXPECT_EQ(MacCStringToNum(nullptr), 0);
    EXPECT_EQ(MacCStringToFloat(nullptr), 0.0);
}

// findAinB returns the index where a first occurs in b, or -1. Folding applies only to ASCII
// letters, so "B" is found in "abcb" at 1 only with nocase set, and the two different high bytes
// never match. An empty or null needle, an empty haystack, or a needle longer than the haystack
// all give -1.
TEST(Strings, MatchingFoldsOnlyAsciiLetters) {
    struct Find {
        const char* a;
        const char* b;
        unsigned char nocase;
        int32_t at;
    } finds[] = {
        {".m9w", "preset.M9W", 1, 6}, {".m9w", "preset.M9W", 0, -1}, {"", "x", 1, -1},
        {"x", "", 1, -1},             {"longer", "long", 1, -1},     {"\x8E", "caf\xE9", 1, -1},
        {"B", "abcb", 0, -1},         {"B", "abcb", 1, 1},           {nullptr, "x", 1, -1},
    };
    for (const auto& f : finds) EXPECT_EQ(findAinB(f.a, f.b, f.nocase), f.at) << (f.a ? f.a : "null") << " in " << f.b;
    // "ABC" matches "abc" starting at offset 2 of "xxabc" without regard to case. A third argument
    // of 0 or less matches whatever the strings hold.
    EXPECT_TRUE(AMatchesB_nocase("ABC", "xxabc", 3, 2));
    EXPECT_FALSE(AMatchesB_nocase("ABD", "xxabc", 3, 2));
    EXPECT_TRUE(AMatchesB_nocase("zzz", "a", 0, 0));
    EXPECT_TRUE(AMatchesB_nocase("zzz", "a", -3, 0));
}

// The extension runs from the last dot, so "archive.tar.gz" gives ".gz". A trailing dot alone
// counts as an extension, and a name that is only ".m9w" strips to empty.
TEST(Strings, ExtensionsAreFoundAndStripped) {
    struct Ext {
        const char* name;
        const char* ext;
        const char* stripped;
    } exts[] = {
        {"archive.tar.gz", ".gz", "archive.tar"}, {"a", "", "a"}, {"a.", ".", "a"},
        {"Dapplix settings.m9w", ".m9w", "Dapplix settings"}, {".m9w", ".m9w", ""}, {"none", "", "none"},
    };
    for (const auto& e : exts) {
        // dst starts as "junk" so that the cases without an extension prove an empty string is
        // written, rather than dst being left as it was.
        char dst[64] = "junk";
        get_extender_with_dot(dst, e.name);
        EXPECT_STREQ(dst, e.ext) << e.name;
        char s[64];
        std::strcpy(s, e.name);
        StripAnyExtender(s);
        EXPECT_STREQ(s, e.stripped) << e.name;
    }
    char dst[8] = "junk";
    get_extender_with_dot(dst, nullptr);
    EXPECT_STREQ(dst, "");
    // A null destination or a null name must be ignored; with a null name the destination is
    // cleared.
    get_extender_with_dot(nullptr, "a.b");
    StripAnyExtender(nullptr);
}

// Colons and both kinds of slash become '_', and a tab becomes a space. High bytes are remapped
// one byte at a time: some become '_', one becomes another high byte, and one becomes a space.
TEST(Strings, WebSafeNamesFoldEveryByteAsStated) {
    struct Web {
        const char* in;
        const char* out;
    } webs[] = {
        {"Dapplix settings", "Dapplix settings"}, {"x:y/z", "x_y_z"}, {"a\tb\\c", "a b_c"},
        {"\x8E", "_"},   // folds to '.'
        {"\x8F", "_"},   // folds to '/'
        {"\x9A", "_"},   // folds to ':'
        {"\xE9", "\x89"}, {"\x80", " "},
    };
    for (const auto& w : webs) {
        char s[32];
        std::strcpy(s, w.in);
        MakeCFilenameNonWeirdForHTMLDisplay(s);
        // The failure message prints the first input byte as a number, because several inputs
        // cannot be printed.
        EXPECT_STREQ(s, w.out) << int(uint8_t(w.in[0]));
    }
    MakeCFilenameNonWeirdForHTMLDisplay(nullptr);
}

}  // namespace
