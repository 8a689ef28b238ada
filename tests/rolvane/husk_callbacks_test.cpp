// The transition-vector route of the host-callback wrappers: with the flag
// set every wrapper makes a call stub that lives exactly as long as its call
// and answers what the callback answered; a stub that cannot be made means
// no call. PluginMain clears the flag.
#include <gtest/gtest.h>

#include <functional>

#include "Filter/driver/driver.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/driver/preview.h"
#include "rolvane_support.h"
#include "support/doubles.h"

using namespace rolvane;

namespace {

// gCalls counts how many times a callback was entered. gStubsDuringCall holds LiveCFMStubs() as
// seen inside the last callback, and stays at -1 if none ran.
int32_t gCalls = 0;
int32_t gStubsDuringCall = -1;
void Enter() {
    ++gCalls;
    gStubsDuringCall = LiveCFMStubs();
}

// gLocked is the answer expected from the lock-buffer callback, and its address is also the fake
// handle. Cases compare both only by identity.
char gLocked[4];
Handle gFakeHandle = reinterpret_cast<Handle>(&gLocked);
Handle gFreshDescriptor = nullptr;

// Each double that counts calls Enter and then gives a distinctive answer or out-value. Because of
// this, a case can tell the callback's answer apart from the wrapper's failure value. Space,
// SetSizeH, LockH, UnlockH, Recover and DisposeRegular only fill the tables and never count as a
// call.
int16_t Advance() { return Enter(), 4242; }
Boolean Abort() { return Enter(), 1; }
void Progress(int32_t, int32_t) { Enter(); }
// Writes BufferID 8 and returns -7, so both the out-parameter and the result can be traced.
int16_t Allocate(int32_t, BufferID* id) { return Enter(), *id = reinterpret_cast<BufferID>(8), -7; }
void* Lock(BufferID, Boolean) { return Enter(), gLocked; }
void Unlock(BufferID) { Enter(); }
void Free(BufferID) { Enter(); }
int32_t Space() { return 1 << 20; }
Handle NewH(int32_t) { return Enter(), gFakeHandle; }
void DisposeH(Handle) { Enter(); }
int32_t SizeH(Handle) { return Enter(), 77; }
int16_t SetSizeH(Handle, int32_t) { return 0; }
Ptr LockH(Handle, Boolean) { return nullptr; }
void UnlockH(Handle) {}
void Recover(int32_t) {}
void DisposeRegular(Handle) {}
PIReadDescriptor OpenReader(PIDescriptorHandle, const OSType*) { return Enter(), reinterpret_cast<PIReadDescriptor>(16); }
int16_t CloseReader(PIReadDescriptor) { return Enter(), errMissingParameter; }
Boolean GetKey(PIReadDescriptor, DescriptorKeyID* key, DescType*, int32_t*) { return Enter(), *key = 5, 1; }
int16_t GetInt(PIReadDescriptor, int32_t* v) { return Enter(), *v = 9, -3; }
int16_t GetBool(PIReadDescriptor, Boolean* v) { return Enter(), *v = 1, -4; }
int16_t GetEnum(PIReadDescriptor, OSType* v) { return Enter(), *v = 3, -5; }
PIWriteDescriptor OpenWriter() { return Enter(), reinterpret_cast<PIWriteDescriptor>(24); }
// Hands back a new 8-byte handle and keeps it in gFreshDescriptor. The final check expects this
// handle in descriptors.descriptor, and TearDown disposes it.
int16_t CloseWriter(PIWriteDescriptor, PIDescriptorHandle* fresh) {
    Enter();
    *fresh = gFreshDescriptor = NewHandle(8);
    return -14;
}
int16_t PutInt(PIWriteDescriptor, DescriptorKeyID, int32_t) { return Enter(), -11; }
int16_t PutBool(PIWriteDescriptor, DescriptorKeyID, Boolean) { return Enter(), -12; }
int16_t PutEnum(PIWriteDescriptor, DescriptorKeyID, DescType, OSType) { return Enter(), -13; }
void Spare() {}
// Returns row plus column, so the display case's 30 and 4 give 34.
int16_t Display(const PSPixelMap*, const VRect*, int32_t row, int32_t column, void*) {
    return Enter(), int16_t(row + column);
}

class HuskCallbacks : public ::testing::Test {
protected:
    // Connects the filter record, the buffer and handle proc tables, and both descriptor proc
    // tables to g. All spare reader procs point at Spare, so no slot is left null.
    void SetUp() override {
        fr.advanceState = &Advance;
        fr.abortProc = &Abort;
        fr.progressProc = &Progress;
        buffers = BufferProcs{2, 5, &Allocate, &Lock, &Unlock, &Free, &Space};
        handles = HandleProcs{1, 8, &NewH, &DisposeH, &SizeH, &SetSizeH, &LockH, &UnlockH, &Recover, &DisposeRegular};
        reader.readDescriptorProcsVersion = 0;
        reader.numReadDescriptorProcs = 18;
        reader.openReadDescriptorProc = &OpenReader;
        reader.closeReadDescriptorProc = &CloseReader;
        reader.getKeyProc = &GetKey;
        reader.getIntegerProc = &GetInt;
        reader.getBooleanProc = &GetBool;
        reader.getEnumeratedProc = &GetEnum;
        for (auto& p : reader.spareProcs) p = &Spare;
        writer.writeDescriptorProcsVersion = 0;
        writer.numWriteDescriptorProcs = 16;
        writer.openWriteDescriptorProc = &OpenWriter;
        writer.closeWriteDescriptorProc = &CloseWriter;
        writer.putIntegerProc = &PutInt;
        writer.putBooleanProc = &PutBool;
        writer.putEnumeratedProc = &PutEnum;
        descriptors.readDescriptorProcs = &reader;
        descriptors.writeDescriptorProcs = &writer;
        fr.descriptorParameters = &descriptors;
        g.filterRecord = &fr;
    }
    // Switches the stub route off, disposes the descriptor handle that the close-writer case left
    // behind, and passes 0 to end any allocation failure.
    void TearDown() override {
        TurnOffWeirdCFMCallbacks();
        DisposeHandle(descriptors.descriptor);
        MemoryFailAllocationAfter(0);
    }

    FilterRecord fr{};
    Globals g{};
    BufferProcs buffers{};
    HandleProcs handles{};
    ReadDescriptorProcs reader{};
    WriteDescriptorProcs writer{};
    PIDescriptorParameters descriptors{};
};

// A case's call folds the result and an out-parameter into one number as result × 10 + value. For
// example, get integer gives -3 × 10 + 9 = -21, and close reader adds 1 when the descriptor
// pointer came back null.
struct WrapperCase {
    const char* name;
    std::function<int64_t()> call;
    int64_t answer;   // what the callback answers
    int64_t failure;  // what the wrapper answers when it cannot call
};

// Each case runs three times: directly, through stubs, and through stubs with the stub's
// allocation failing. The callback must be entered once in the first two runs, with one live stub
// during the call only on the stub route. It must not be entered at all when allocation fails. No
// stub may outlive any run.
TEST_F(HuskCallbacks, EveryWrapperCallsThroughAStubThatLivesForTheCallAlone) {
    PIReadDescriptor rd = reinterpret_cast<PIReadDescriptor>(16);
    PIWriteDescriptor wd = reinterpret_cast<PIWriteDescriptor>(24);
    BufferID id = nullptr;
    int32_t i32 = 0;
    Boolean b = 0;
    OSType code = 0;
    DescriptorKeyID key = 0;
    DescType type = 0;
    const WrapperCase cases[] = {
        {"advance state", [&] { return int64_t(HostAdvanceState(&g)); }, 4242, memFullErr},
        {"display pixels", [&] { return int64_t(HostDisplayPixels(&Display, nullptr, nullptr, 30, 4, nullptr)); },
         34, memFullErr},
        {"test abort", [&] { return int64_t(HostTestAbort(&g)); }, 1, 0},
        {"progress", [&] { return HostUpdateProgress(&g, 3, 9), int64_t(0); }, 0, 0},
        {"allocate buffer", [&] { return int64_t(HostAllocateBuffer(&buffers, 64, &id)); }, -7, memFullErr},
        {"lock buffer", [&] { return int64_t(HostLockBuffer(&buffers, id, 1) == gLocked); }, 1, 0},
        {"unlock buffer", [&] { return HostUnlockBuffer(&buffers, id), int64_t(0); }, 0, 0},
        {"free buffer", [&] { return HostFreeBuffer(&buffers, id), int64_t(0); }, 0, 0},
        {"new handle", [&] { return int64_t(HostNewHandle(&handles, 8) == gFakeHandle); }, 1, 0},
        {"dispose handle", [&] { return HostDisposeHandle(&handles, gFakeHandle), int64_t(0); }, 0, 0},
        {"handle size", [&] { return int64_t(HostGetHandleSize(&handles, gFakeHandle)); }, 77, 0},
        {"open reader", [&] { return int64_t(ZHostOpenReader(&g, array) == rd); }, 1, 0},
        {"get key", [&] { return int64_t(HostGetKey(&g, rd, &key, &type, &i32)) * 10 + key; }, 15, 0},
        {"get integer", [&] { return int64_t(HostGetInt(&g, rd, &i32)) * 10 + i32; }, -21, memFullErr * 10},
        {"get boolean", [&] { return int64_t(HostGetBool(&g, rd, &b)) * 10 + b; }, -39, memFullErr * 10},
        {"get enumerated", [&] { return int64_t(HostGetEnum(&g, rd, &code)) * 10 + code; }, -47, memFullErr * 10},
        {"close reader", [&] { PIReadDescriptor r = rd; return int64_t(HostCloseReader(&g, &r)) * 10 + (r == nullptr); },
         errMissingParameter * 10 + 1, memFullErr * 10},
        {"open writer", [&] { return int64_t(HostOpenWriter(&g) == wd); }, 1, 0},
        {"put integer", [&] { return int64_t(HostPutInt(&g, wd, 1, 2)); }, -11, memFullErr},
        {"put boolean", [&] { return int64_t(HostPutBool(&g, wd, 1, 1)); }, -12, memFullErr},
        {"put enumerated", [&] { return int64_t(HostPutEnum(&g, wd, 1, 2, 3)); }, -13, memFullErr},
        {"close writer", [&] { PIWriteDescriptor w = wd; return int64_t(HostCloseWriter(&g, &w)) * 10 + (w == nullptr); },
         -14 * 10 + 1, memFullErr * 10},
    };
    for (const WrapperCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool glue : {false, true}) {
            SCOPED_TRACE(glue ? "through stubs" : "direct");
            glue ? TurnOnWeirdCFMCallbacks() : TurnOffWeirdCFMCallbacks();
            // Out-values are reset before every call, so the folded number reflects only this
            // call. On failure, an out-value that stayed 0 is what makes the result exactly
            // failure × 10.
            i32 = 0;
            b = 0;
            code = 0;
            key = 0;
            gCalls = 0;
            gStubsDuringCall = -1;
            EXPECT_EQ(c.call(), c.answer);
            EXPECT_EQ(gCalls, 1);
            EXPECT_EQ(gStubsDuringCall, glue ? 1 : 0);
            EXPECT_EQ(LiveCFMStubs(), 0);
        }
        // No memory for the stub: the callback is not called.
        TurnOnWeirdCFMCallbacks();
        gCalls = 0;
        i32 = 0;
        b = 0;
        code = 0;
        key = 0;
        // With allocation made to fail, the stub cannot be made. The wrapper must then give its
        // failure value, such as memFullErr, without entering the callback.
        MemoryFailAllocationAfter(1);
        EXPECT_EQ(c.call(), c.failure);
        MemoryFailAllocationAfter(0);
        EXPECT_EQ(gCalls, 0);
        EXPECT_EQ(LiveCFMStubs(), 0);
    }
    // The closed writer's descriptor became the host's scripting parameters.
    EXPECT_EQ(descriptors.descriptor, gFreshDescriptor);
}

// EncodeCFMStub fills a 24-byte buffer, which is compared with the listed instruction bytes.
// MachOFunctionPointerForCFMFunctionPointer allocates a stub with the same bytes, and that stub
// counts in LiveCFMStubs until DisposeCFMStub.
TEST(CFMStub, HoldsTheSixInstructionsForTheVectorAddress) {
    // lis r12,0x1234; ori r12,r12,0x5678; lwz r0,0(r12); lwz r2,4(r12); mtctr r0; bctr
    const uint8_t expected[24] = {0x3D, 0x80, 0x12, 0x34, 0x61, 0x8C, 0x56, 0x78, 0x80, 0x0C, 0x00, 0x00,
                                  0x80, 0x4C, 0x00, 0x04, 0x7C, 0x09, 0x03, 0xA6, 0x4E, 0x80, 0x04, 0x20};
    uint8_t stub[24] = {};
    EncodeCFMStub(0x12345678u, stub);
    EXPECT_EQ(std::memcmp(stub, expected, 24), 0);

    void* made = MachOFunctionPointerForCFMFunctionPointer(reinterpret_cast<void*>(uintptr_t(0x12345678u)));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(LiveCFMStubs(), 1);
    EXPECT_EQ(std::memcmp(made, expected, 24), 0);
    DisposeCFMStub(made);
    EXPECT_EQ(LiveCFMStubs(), 0);

    // For 0xFFFF0001, the high half 0xFFFF lands in bytes 2 and 3 and the low byte 0x01 in byte 7.
    // Byte 0 keeps its fixed value.
    EncodeCFMStub(0xFFFF0001u, stub);
    EXPECT_EQ(stub[2], 0xFF);
    EXPECT_EQ(stub[3], 0xFF);
    EXPECT_EQ(stub[0], 0x3D);  // the address never reaches the opcode
    EXPECT_EQ(stub[7], 0x01);
}

// Entering through mac_core_routine_for_husk with the About selector turns the stub route on, and
// a later PluginMain call turns it off. The About output on stderr is captured and thrown away.
TEST(CFMStub, SecondEntrySetsTheRouteAndPluginMainClearsIt) {
    intptr_t data = 0;
    int16_t result = 0;
    ::testing::internal::CaptureStderr();
    mac_core_routine_for_husk(filterSelectorAbout, nullptr, &data, &result);
    EXPECT_TRUE(Should_Use_Weird_CFM_Callbacks());
    PluginMain(filterSelectorAbout, nullptr, &data, &result);
    EXPECT_FALSE(Should_Use_Weird_CFM_Callbacks());
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
