// Sidecars and resource forks that lie about their layout: entries outside
// the file, over its entry table or over each other, and the amplification
// shapes (every entry on the same bytes, every reference naming one large
// resource). Each is damage, refused without taking more memory than a few
// times the file; well-formed ones keep reading as before.
#include <gtest/gtest.h>

#include <algorithm>

#include "files_support.h"
#include "platform/files/appledouble.h"
#include "platform/files/resource_fork.h"
#include "support/allocation_peak.h"
#include "support/allocation_peak_impl.h"
#include "support/crafted_sidecars.h"

namespace {

using namespace craftedsidecars;
using filetest::FreshFolder;

constexpr uint32_t kType = 0x48713153;  // 'Hq1S'

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    filetest::WriteAll(path, std::string(bytes.begin(), bytes.end()));
}

TEST(SidecarLimits, DamagedLayoutsAreRefusedWithinAFewTimesTheirSize) {
    const std::string folder = FreshFolder();
    for (const Case& k : HostileSidecars(kType)) {
        SCOPED_TRACE(k.what);
        const bool forkOnly = std::string(k.what).find("references") != std::string::npos;
        allocationpeak::Reset();
        {
            AppleDoubleInfo info;
            const bool parsed = ParseAppleDouble(k.bytes.data(), k.bytes.size(), &info);
            EXPECT_EQ(parsed, forkOnly);
            ResourceFile fork;
            if (parsed) {
                EXPECT_FALSE(ParseResourceFork(info.resourceFork.data(), info.resourceFork.size(), &fork));
            }
            EXPECT_TRUE(fork.resources.empty());
        }
        EXPECT_LE(allocationpeak::PeakAboveStart(), 3 * k.bytes.size());

        // Read from beside a file, as every caller reads it: the sidecar
        // damaged at its own level answers ioErr and no Finder information.
        const std::string file = folder + "/preset.m9w";
        filetest::WriteAll(file, "x");
        WriteBytes(folder + "/._preset.m9w", k.bytes);
        allocationpeak::Reset();
        {
            AppleDoubleInfo info;
            EXPECT_EQ(ReadAppleDouble(file, &info), forkOnly ? 0 : ioErr);
            if (!forkOnly) {
                EXPECT_TRUE(std::all_of(info.finderInfo, info.finderInfo + 32, [](uint8_t b) { return !b; }));
            }
        }
        EXPECT_LE(allocationpeak::PeakAboveStart(), 3 * k.bytes.size());
        allocationpeak::Reset();
        {
            FSCatalogInfo catalog;
            EXPECT_EQ(GetCatalogInfo(file.c_str(), &catalog), forkOnly ? 0 : ioErr);
        }
        EXPECT_LE(allocationpeak::PeakAboveStart(), 3 * k.bytes.size());
    }
}

// The same shapes without the lie still read: many entries and many
// resources, each on bytes of its own, and entries of no length anywhere.
TEST(SidecarLimits, WellFormedSidecarsAndForksStillRead) {
    // 1,000 entries of other kinds, one byte each, behind the table.
    const uint32_t n = 1002;
    std::vector<Entry> entries{{9, TableEnd(n), 32}, {2, TableEnd(n) + 32, 0}};
    std::vector<uint8_t> body(32, 0);
    for (uint32_t k = 0; k < 1000; ++k) {
        entries.push_back({100 + k, TableEnd(n) + 32 + k, 1});
        body.push_back(uint8_t(k));
    }
    const std::vector<uint8_t> many = Sidecar(entries, body);
    AppleDoubleInfo info;
    ASSERT_TRUE(ParseAppleDouble(many.data(), many.size(), &info));
    ASSERT_EQ(info.others.size(), 1000u);
    EXPECT_EQ(info.others[999].id, 1099u);
    EXPECT_EQ(info.others[999].bytes, std::vector<uint8_t>{uint8_t(999)});

    // An empty resource fork at the very end, as macOS leaves it.
    const std::vector<uint8_t> empty = Sidecar({{9, TableEnd(2), 32}, {2, TableEnd(2) + 32, 0}}, std::vector<uint8_t>(32, 7));
    ASSERT_TRUE(ParseAppleDouble(empty.data(), empty.size(), &info));
    EXPECT_EQ(info.finderInfo[0], 7);
    EXPECT_TRUE(info.resourceFork.empty());

    // A fork of many resources written by our writer reads back whole.
    ResourceFile file;
    for (int16_t id = 0; id < 3000; ++id)
        file.resources.push_back({kType, id, 0, id % 2 == 0, "r" + std::to_string(id), std::vector<uint8_t>(size_t(id % 5), uint8_t(id))});
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(SerializeResourceFork(file, &bytes));
    ResourceFile again;
    ASSERT_TRUE(ParseResourceFork(bytes.data(), bytes.size(), &again));
    ASSERT_EQ(again.resources.size(), 3000u);
    EXPECT_EQ(again.resources[2999].data, std::vector<uint8_t>(4, uint8_t(2999)));
    EXPECT_EQ(again.resources[2998].name, "r2998");

    // One reference to the 8 MiB resource is a fork like any other.
    const std::vector<uint8_t> one = Fork(8u << 20, 1);
    ASSERT_TRUE(ParseResourceFork(one.data(), one.size(), &again));
    ASSERT_EQ(again.resources.size(), 1u);
    EXPECT_EQ(again.resources[0].data.size(), size_t(8) << 20);
    // Two references to it are not.
    const std::vector<uint8_t> two = Fork(8u << 20, 2);
    EXPECT_FALSE(ParseResourceFork(two.data(), two.size(), &again));
}

}  // namespace
