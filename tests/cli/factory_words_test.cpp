// A run with a descriptor starts from the factory words for every key the
// descriptor leaves out, whatever the last run kept; a run without one uses
// the settings the last dialog kept (the cached settings); an empty
// descriptor gives the factory settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/core/descriptors.h"
#include "host/core/host.h"
#include "host/core/image.h"
#include "support/run_command.h"
#include "support/scratch_disk.h"

namespace {

fh::Descriptor Read(const std::string& path) {
    fh::Descriptor d;
    std::string why;
    EXPECT_TRUE(fh::ReadDescriptorFile(path, &d, &why)) << why;
    return d;
}

// The record with one key's value replaced.
fh::Descriptor With(fh::Descriptor d, OSType key, int32_t value) {
    bool found = false;
    for (fh::DescriptorItem& item : d) {
        if (item.key != key) continue;
        item.value = value;
        found = true;
    }
    EXPECT_TRUE(found) << "no key " << key;
    return d;
}

std::string Text(const fh::Descriptor& d) {
    std::string s;
    for (const fh::DescriptorItem& i : d) {
        for (int shift = 24; shift >= 0; shift -= 8) s += char((i.key >> shift) & 0xFF);
        s += "=" + std::to_string(i.value) + " ";
    }
    return s;
}

TEST(FactoryWords, ADescriptorStartsFromTheFactoryNotFromTheCachedSettings) {
    // Per product: a key the first run keeps at a value other than its
    // factory one (through the dialog, so it is cached), and another key
    // the second run's descriptor names.
    const struct {
        const char* product;
        const char* bundle;
        const char* kept;
        int32_t keptValue;
        const char* named;
        int32_t namedValue;
    } cases[] = {
        {"Dapplix", Dapplix_PLUGIN, "0001", 60, "0017", 40},
        {"Rolvane", Rolvane_PLUGIN, "0000", 7, "0012", 3},
        {"Kestrune", Kestrune_PLUGIN, "0006", 5, "0000", 70},  // the median radius
        {"Velmora", Velmora_PLUGIN, "0002", 40, "0003", 50},
    };
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    fh::Image photo;
    photo.allocate(24, 16, 3, 8);
    for (size_t i = 0; i < photo.data.size(); ++i) photo.data[i] = uint8_t(i * 53 + 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        testsupport::Folder dir(std::string("factory-") + c.product);
        const std::string d = dir.path + "/";
        std::filesystem::create_directories(d + "prefs");
        std::filesystem::create_directories(d + "tmp");
        ASSERT_TRUE(fh::WriteImage(d + "in.png", photo));
        const std::string host = "XDG_CONFIG_HOME=" + d + "prefs TMPDIR=" + d + "tmp " + FILTERHOST_EXE +
                                 " --headless --plugin " + c.product + " ";
        auto run = [&](const std::string& args) {
            const testsupport::CapturedCommand r = testsupport::RunCaptured(host + args + " " + d + "in.png " + d + "out.png");
            EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.output;
        };
        auto descriptor = [&](const char* file, const char* key, int32_t value) {
            std::ofstream(d + file) << "{\"items\": [{\"key\": \"" << key << "\", \"type\": \"long\", \"value\": "
                                    << value << "}]}";
        };

        run("--record " + d + "factory.json");  // fresh Preferences: the factory settings
        const fh::Descriptor factory = Read(d + "factory.json");
        auto code = [](const char* s) {
            return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
                   OSType(uint8_t(s[3]));
        };
        const OSType kept = code(c.kept), named = code(c.named);
        for (const fh::DescriptorItem& i : factory) {
            if (i.key == kept) {
                EXPECT_NE(i.value, c.keptValue) << "pick a value other than the factory one";
            }
        }

        descriptor("kept.json", c.kept, c.keptValue);
        run("--dialog --descriptor " + d + "kept.json");  // OK at once: the settings are cached
        ASSERT_TRUE(std::filesystem::exists(d + "prefs/Gimbalux/" + c.product + " cached settings C"));

        descriptor("named.json", c.named, c.namedValue);
        run("--descriptor " + d + "named.json --record " + d + "scripted.json");
        EXPECT_EQ(Text(Read(d + "scripted.json")), Text(With(factory, named, c.namedValue)));

        run("--record " + d + "cached.json");
        EXPECT_EQ(Text(Read(d + "cached.json")), Text(With(factory, kept, c.keptValue)));

        // The README's way back to the factory settings: an empty descriptor.
        std::ofstream(d + "empty.json") << "{\"items\": []}";
        run("--descriptor " + d + "empty.json --record " + d + "emptied.json");
        EXPECT_EQ(Text(Read(d + "emptied.json")), Text(factory));

        // A host that keeps the plug-in loaded keeps its parameter block
        // between runs, as a paint program does: the second run's descriptor
        // must still start from the factory words, not from the first run's.
        std::filesystem::create_directories(d + "prefs2");
        setenv("XDG_CONFIG_HOME", (d + "prefs2").c_str(), 1);
        std::string error;
        auto plugin = fh::Plugin::Load(c.bundle, "", &error);
        ASSERT_TRUE(plugin) << error;
        fh::HostOptions first;
        first.callParameters = true;
        first.descriptor = fh::Descriptor{{kept, fh::kDescTypeLong, c.keptValue, 0}};
        fh::Image out;
        fh::FilterHost dialog(first);
        ASSERT_TRUE(dialog.Run(*plugin, photo, nullptr, out).ok);
        ASSERT_TRUE(dialog.recorded());
        EXPECT_EQ(Text(*dialog.recorded()), Text(With(factory, kept, c.keptValue)));
        fh::HostOptions second;
        second.descriptor = fh::Descriptor{{named, fh::kDescTypeLong, c.namedValue, 0}};
        fh::FilterHost scripted(second);
        ASSERT_TRUE(scripted.Run(*plugin, photo, nullptr, out).ok);
        ASSERT_TRUE(scripted.recorded());
        EXPECT_EQ(Text(*scripted.recorded()), Text(With(factory, named, c.namedValue)));
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
}

}  // namespace
