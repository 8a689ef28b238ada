// Each product's scripting keys take one type each: a long, a bool, or an
// enumeration of one type. A key sent as any other is refused at Start like
// a value out of range, named with the type it takes, and nothing is
// filtered; a key the product does not have is passed over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/core/descriptors.h"
#include "host/core/host.h"
#include "host/core/image.h"

namespace {

std::string Code(OSType c) { return {char(c >> 24), char(c >> 16), char(c >> 8), char(c)}; }

std::string TypeText(const fh::DescriptorItem& item) {
    if (item.type == fh::kDescTypeLong) return "a long";
    if (item.type == fh::kDescTypeBool) return "a bool";
    return "of type '" + Code(item.enumType) + "'";
}

TEST(ScriptTypes, EveryKeySentWithAnotherTypeIsRefusedByName) {
    fh::Image photo;
    photo.allocate(8, 6, 3, 8);
    for (size_t i = 0; i < photo.data.size(); ++i) photo.data[i] = uint8_t(i * 29 + 3);
    const struct {
        const char* product;
        const char* bundle;
    } products[] = {{"Dapplix", Dapplix_PLUGIN},
                    {"Rolvane", Rolvane_PLUGIN},
                    {"Kestrune", Kestrune_PLUGIN},
                    {"Velmora", Velmora_PLUGIN}};
    for (const auto& p : products) {
        SCOPED_TRACE(p.product);
        std::string error;
        auto plugin = fh::Plugin::Load(p.bundle, "", &error);
        ASSERT_TRUE(plugin) << error;
        auto run = [&](const fh::Descriptor& d, std::string* said) {
            fh::HostOptions opt;
            opt.descriptor = d;
            fh::FilterHost host(opt);
            fh::Image out;
            ::testing::internal::CaptureStderr();
            const fh::RunResult rr = host.Run(*plugin, photo, nullptr, out);
            *said = ::testing::internal::GetCapturedStderr();
            return rr.ok ? host.recorded() : std::nullopt;
        };
        // The keys and their types as the product records them.
        std::string said;
        const auto factory = run({}, &said);
        ASSERT_TRUE(factory) << said;
        ASSERT_GE(factory->size(), 8u);

        int refused = 0;
        for (const fh::DescriptorItem& key : *factory) {
            // A valid code of the key's own enumeration under another type
            // name, and the two plain types, whichever the key does not take.
            const int32_t code = int32_t(key.type == fh::kDescTypeEnum ? key.value : int32_t(FourCC("GL05")));
            const fh::DescriptorItem wrong[] = {{key.key, fh::kDescTypeLong, 1, 0},
                                                {key.key, fh::kDescTypeBool, 1, 0},
                                                {key.key, fh::kDescTypeEnum, code, FourCC("ZZty")}};
            const std::string takes = key.type == fh::kDescTypeEnum
                                          ? "an enumeration of type '" + Code(key.enumType) + "'"
                                          : TypeText(key);
            for (const fh::DescriptorItem& w : wrong) {
                if (w.type == key.type && w.enumType == key.enumType) continue;
                SCOPED_TRACE(Code(key.key) + " sent " + TypeText(w));
                EXPECT_FALSE(run({w}, &said));
                EXPECT_NE(said.find(std::string(p.product) + ": The scripted value of key '" + Code(key.key) + "' ("),
                          std::string::npos)
                    << said;
                EXPECT_NE(said.find(") is " + TypeText(w) + "; it takes " + takes), std::string::npos) << said;
                ++refused;
            }
        }
        EXPECT_GE(refused, 2 * int(factory->size()));

        // A host that names an enumerated value's kind ('enum') rather than
        // its enumeration: the code is read as the key's own.
        const auto kind = run({{FourCC("GLUE"), fh::kDescTypeEnum, int32_t(FourCC("GL05")), fh::kDescTypeEnum}}, &said);
        ASSERT_TRUE(kind) << said;
        bool glue = false;
        for (const fh::DescriptorItem& item : *kind)
            if (item.key == FourCC("GLUE")) glue = item.value == int32_t(FourCC("GL05"));
        EXPECT_TRUE(glue);

        // What a scripting host may send beside the product's keys.
        const auto extra = run({{FourCC("ZZZZ"), fh::kDescTypeBool, 1, 0}}, &said);
        ASSERT_TRUE(extra) << said;
        EXPECT_EQ(fh::DescriptorToJSON(*extra), fh::DescriptorToJSON(*factory));
    }
}

}  // namespace
