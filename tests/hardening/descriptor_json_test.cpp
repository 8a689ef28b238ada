// The descriptor files: what --record writes stays byte for byte what it
// was, so recordings replay; the reader refuses duplicate fields, NUL bytes
// and oversized files, and quotes what it does not know at a readable length.
#include <gtest/gtest.h>

#include <string>

#include "hardening/hardening_support.h"
#include "host/core/descriptors.h"

namespace {

using fh::Descriptor;
using fh::DescriptorItem;

// The enum type stays 0 for items that are not enums.
DescriptorItem Item(OSType key, OSType type, int32_t value, OSType enumType = 0) {
    DescriptorItem it;
    it.key = key;
    it.type = type;
    it.value = value;
    it.enumType = enumType;
    return it;
}

TEST(DescriptorFiles, TheWrittenFormIsUnchanged) {
    // Edge values for the writer. The smallest int32 is spelled as -2147483647 - 1 because
    // 2147483648 does not fit an int32 literal. A key whose bytes are not all printable is written
    // as a number: 0x00010203 gives 65536 + 2*256 + 3 = 66051. A key holding a quote and a
    // backslash is also written as a number: bytes 0x61 0x22 0x62 0x5C give 1629643356.
    const Descriptor d{Item(FourCC("0001"), fh::kDescTypeLong, -2147483647 - 1),
                       Item(FourCC("0003"), fh::kDescTypeBool, 1),
                       Item(FourCC("GLUE"), fh::kDescTypeEnum, int32_t(FourCC("GL62")), FourCC("GLty")),
                       Item(0x00010203u, fh::kDescTypeLong, 5),
                       Item(FourCC("a\"b\\"), fh::kDescTypeBool, 0)};
    // The exact text is pinned: one item per line and a final newline, so recordings replay
    // unchanged.
    EXPECT_EQ(fh::DescriptorToJSON(d),
              "{\"items\": [\n"
              "  {\"key\": \"0001\", \"type\": \"long\", \"value\": -2147483648},\n"
              "  {\"key\": \"0003\", \"type\": \"bool\", \"value\": true},\n"
              "  {\"key\": \"GLUE\", \"type\": \"enum\", \"enumType\": \"GLty\", \"value\": \"GL62\"},\n"
              "  {\"key\": 66051, \"type\": \"long\", \"value\": 5},\n"
              "  {\"key\": 1629643356, \"type\": \"bool\", \"value\": false}\n"
              "]}\n");
    EXPECT_EQ(fh::DescriptorToJSON({}), "{\"items\": []}\n");
    Descriptor back;
    std::string why;
    // Parsing the written form must give back an equal descriptor, numeric keys included.
    ASSERT_TRUE(fh::ParseDescriptorJSON(fh::DescriptorToJSON(d), &back, &why)) << why;
    EXPECT_EQ(back, d);
}

TEST(DescriptorFiles, DuplicatesNulsAndLongNamesAreRefusedAndQuotedShort) {
    // The item is left without its closing brace so a case can append one more field.
    const std::string item = "{\"key\": \"0001\", \"type\": \"long\", \"value\": 1";
    // 5 << 20 is 5242880 bytes of 'x', used both as an oversized token and as an oversized field
    // name.
    const std::string huge(5 << 20, 'x');
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } bad[] = {
        {"duplicate field", "{\"items\": [" + item + ", \"value\": 2}]}", "\"value\" twice"},
        {"duplicate items", "{\"items\": [], \"items\": [" + item + "}]}", "\"items\" twice"},
        {"escaped NUL in a key", "{\"items\": [{\"key\": \"00\\u00001\", \"type\": \"long\", \"value\": 1}]}",
         "NUL"},
        {"NUL byte in the text", "{\"items\": [" + item + "}]}" + std::string(1, '\0'), "NUL byte"},
        {"NUL in a field name", "{\"items\": [" + item + ", \"a\\u0000b\": 2}]}", "NUL"},
        {"number beyond a double", "{\"items\": [{\"key\": \"0001\", \"type\": \"long\", \"value\": 1e999}]}",
         "not JSON"},
        {"huge bad token", "{\"items\": [" + huge + "]}", "not JSON"},
        {"huge unknown field", "{\"items\": [" + item + ", \"" + huge + "\": 2}]}", "unknown field \"xxxx"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        Descriptor back;
        std::string why;
        // Every case must be refused, and the reason must name the cause.
        EXPECT_FALSE(fh::ParseDescriptorJSON(b.text, &back, &why));
        EXPECT_NE(why.find(b.message), std::string::npos) << why.substr(0, 200);
        // The reason stays under 200 characters even when it quotes a 5 MiB name.
        EXPECT_LT(why.size(), 200u);
    }
}

TEST(DescriptorFiles, TheHostRefusesABadDescriptorFileBriefly) {
    const std::string folder = hardening::FreshFolder("desc");
    const std::string big = folder + "/big.json";
    hardening::WriteFile(big, "{\"items\": [{\"key\": \"0001\", \"type\": \"long\", \"value\": 1, \"" +
                                  std::string(5 << 20, 'y') + "\": 2}]}");
    const std::string fifo = folder + "/pipe.json";
    // A pipe with no writer, which a blocking open would wait on forever.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& file : {big, fifo}) {
        SCOPED_TRACE(file);
        const hardening::Outcome o = hardening::RunHost("--plugin " + std::string(TEST_COPY_PLUGIN) +
                                                            " --descriptor " + file + " " + hardening::SmallImage() +
                                                            " " + folder + "/out.png",
                                                        {}, 10);
        EXPECT_NE(o.exitCode, 0);
        // An exit code of -1 means the 10-second limit killed the host.
        EXPECT_NE(o.exitCode, -1) << "the run hung";
        // The refusal must stay short and must not echo the oversized field.
        EXPECT_LT(o.output.size(), 400u) << o.output.substr(0, 400);
        EXPECT_FALSE(hardening::Exists(folder + "/out.png"));
    }
}

}  // namespace
