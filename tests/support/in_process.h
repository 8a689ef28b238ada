// A plug-in instance built in-process: a FilterRecord, a parameter block of
// the linked product's size, a Globals and a zeroed Storage. Tests that call
// the framework's routines directly start from this.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Filter/product.h"
#include "Filter/records.h"
#include "platform/mac/memory.h"

namespace testsupport {

class InProcess : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&fr, 0, sizeof fr);
        std::memset(&g, 0, sizeof g);
        fr.recordSize = sizeof(FilterRecord);
        fr.interfaceVersion = kFilterRecordInterfaceVersion;
        fr.parameters = NewHandle(kProduct.parameterBlockBytes);
        g.filterRecord = &fr;
        storage = static_cast<Storage*>(std::calloc(1, sizeof(Storage)));
        g.storage = storage;
    }
    void TearDown() override {
        DisposeHandle(fr.parameters);
        std::free(storage);
    }
    FilterRecord fr;
    Globals g;
    Storage* storage = nullptr;
};

}  // namespace testsupport
