// A Globals, FilterRecord and Storage built in-process, with a host buffer
// suite that counts live buffers and can refuse the n-th request.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Filter/driver/driver.h"
#include "Filter/product.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyr_levels.h"
#include "Filter/pyramids/pyr_tables.h"
#include "Filter/pyramids/pyramids.h"
#include "platform/mac/memory.h"
#include "support/counting_buffers.h"

namespace pyrtest {

using CountingSuite = testsupport::CountingBuffers;

// Each test gets a zeroed FilterRecord and Globals linked to each other, host buffer procs from
// the counting suite, and a fresh Storage; TearDown then checks that every host buffer handed out
// was given back.
class PyrTest : public ::testing::Test {
protected:
    void SetUp() override {
        CountingSuite::Reset();
        // Set to 0 here and again in TearDown, so a budget set by one test cannot carry into the
        // next.
        SetPyramidMemoryBudgetOverride(0);
        procs = CountingSuite::Procs();
        // Zeroing first means every FilterRecord and Globals field not set below stays 0.
        std::memset(&fr, 0, sizeof fr);
        std::memset(&g, 0, sizeof g);
        fr.recordSize = sizeof(FilterRecord);
        fr.interfaceVersion = kFilterRecordInterfaceVersion;
        fr.parameters = NewHandle(kProduct.parameterBlockBytes);
        fr.bufferProcs = &procs;
        g.filterRecord = &fr;
        // calloc gives a zeroed Storage; it is attached to g before initGaussianPyrTable(&g), and
        // the resample reference later reads its Gaussian tables through g.storage.
        storage = static_cast<Storage*>(std::calloc(1, sizeof(Storage)));
        g.storage = storage;
        initGaussianPyrTable(&g);
    }
    void TearDown() override {
        // ScopedPyramid locals are destroyed when the test body returns, before TearDown runs, so
        // their buffers are already counted back by this point.
        EXPECT_EQ(CountingSuite::live, 0) << "host buffers not given back";
        CountingSuite::Reset();
        SetPyramidMemoryBudgetOverride(0);
        DisposeHandle(fr.parameters);
        std::free(storage);
    }
    BufferProcs procs;
    FilterRecord fr;
    Globals g;
    Storage* storage = nullptr;
};

// A descriptor bound to the fixture's globals and given back at scope end.
struct ScopedPyramid {
    // Copying is deleted because the destructor disposes d; a copy would dispose the same pyramid
    // data twice.
    PyramidDescriptor d;
    explicit ScopedPyramid(Globals* g) { InitPyramidProcs(&d, g); }
    ~ScopedPyramid() { DisposePyramidData(&d); }
    PyramidDescriptor* operator->() { return &d; }
    PyramidDescriptor* get() { return &d; }
    ScopedPyramid(const ScopedPyramid&) = delete;
    ScopedPyramid& operator=(const ScopedPyramid&) = delete;
};

// Copies bytesPerPixel bytes starting at the address PyrPixelAddress gives for (x, y) of the
// level.
inline std::vector<uint8_t> PixelBytes(const PyramidDescriptor* p, int32_t level, int32_t x, int32_t y) {
    const uint8_t* a = PyrPixelAddress(p, level, x, y);
    return std::vector<uint8_t>(a, a + p->bytesPerPixel);
}

// Writes the raw bytes of a level, row by row, into a vector.
inline std::vector<uint8_t> LevelBytes(const PyramidDescriptor* p, int32_t level) {
    // Each row goes through GatherLevelRow into a scratch row, so the result is always packed as
    // width × bytesPerPixel per row, whatever layout the level has in memory.
    std::vector<uint8_t> out;
    out.reserve(size_t(p->levelWidth[level]) * p->levelHeight[level] * p->bytesPerPixel);
    std::vector<uint8_t> row(size_t(p->levelWidth[level]) * p->bytesPerPixel);
    for (int32_t y = 0; y < p->levelHeight[level]; ++y) {
        GatherLevelRow(p, level, y, 0, p->levelWidth[level], row.data());
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace pyrtest
