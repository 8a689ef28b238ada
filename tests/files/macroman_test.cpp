// The Mac OS Roman table against Python's 'mac_roman' codec and glibc's
// iconv, and the conversion back from UTF-8.
#include <gtest/gtest.h>

#include "files_support.h"
#include "platform/files/macroman.h"

using namespace filetest;

namespace {

// One line per byte 0 … 255: the UTF-8 bytes of its character in hex.
std::vector<std::string> HexLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string h;
    for (unsigned char c : bytes) h += digits[c >> 4], h += digits[c & 15];
    return h;
}

TEST(MacRoman, EveryByteMatchesPythonsCodec) {
    std::string out = filetest::Run(std::string(kPython) +
                                    " -c \"for b in range(256): print(bytes([b]).decode('mac_roman').encode().hex())\"");
    auto lines = HexLines(out);
    ASSERT_EQ(lines.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        std::string mine;
        char c = char(b);
        MacRomanToUTF8(&c, 1, &mine);
        EXPECT_EQ(Hex(mine), lines[b]) << "byte " << b;
    }
}

// glibc's MACINTOSH table is the older one: it differs at exactly 0xC6
// (U+0394 against our U+2206) and 0xF0 (U+E01E against the Apple logo).
TEST(MacRoman, DiffersFromIconvOnlyWhereTheTablesDiffer) {
    if (!HaveTool("iconv")) GTEST_SKIP() << "no iconv";
    std::vector<int> differ;
    for (int b = 0x80; b < 0x100; ++b) {
        char cmd[128];
        std::snprintf(cmd, sizeof cmd, "printf '\\%03o' | iconv -f MACINTOSH -t UTF-8", b);
        std::string theirs = filetest::Run(cmd);
        std::string mine;
        char c = char(b);
        MacRomanToUTF8(&c, 1, &mine);
        if (mine != theirs) differ.push_back(b);
    }
    EXPECT_EQ(differ, (std::vector<int>{0xC6, 0xF0}));
}

TEST(MacRoman, UTF8ComesBackToTheSameBytesComposedOrDecomposed) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += char(b);
    std::string utf8, back;
    MacRomanToUTF8(all.data(), all.size(), &utf8);
    ASSERT_TRUE(UTF8ToMacRoman(utf8.data(), utf8.size(), &back));
    EXPECT_EQ(back, all);

    // The same text decomposed (NFD) by Python maps to the same bytes.
    std::string nfd = filetest::Run(std::string(kPython) +
                                    " -c \"import unicodedata,sys; "
                                    "sys.stdout.buffer.write(unicodedata.normalize('NFD', "
                                    "bytes(range(1,256)).decode('mac_roman')).encode())\"");
    ASSERT_GT(nfd.size(), utf8.size());
    ASSERT_TRUE(UTF8ToMacRoman(nfd.data(), nfd.size(), &back));
    EXPECT_EQ(back, all);
}

TEST(MacRoman, TextOutsideMacRomanOrMalformedIsRefused) {
    const char* bad[] = {
        "\xE6\xBC\xA2",          // a Han character
        "e\xCC\x81\xCC\x81",     // two accents on one letter
        "\xCC\x81",              // an accent on nothing
        "x\xC3",                 // cut off
        "\xC0\xAF",              // overlong '/'
        "\xED\xA0\x80",          // a surrogate
        "\xF0\x9F\x98\x80",      // outside the basic plane
    };
    for (const char* s : bad) {
        std::string out;
        EXPECT_FALSE(UTF8ToMacRoman(s, std::strlen(s), &out)) << Hex(s);
    }
}

}  // namespace
