// Stand-ins for the parts of the system a test must steer: the clock, the
// heap and where the plug-in's bundle is. Each lives in its own object of the
// test doubles library, linked ahead of the framework, so a test program
// that calls one of these gets that stand-in and otherwise the real thing.
#pragma once

#include <cstdint>

// A non-null value freezes the clock at *fixedOrNull (copied); null returns
// to the real clock.
void SetAbsoluteTimeForTesting(const double* fixedOrNull);

// The n-th heap allocation from now (1 = the next) is refused; 0 refuses
// none. While GIMBALUX_FAIL_NEW_HANDLE is set in the environment, every one
// is (for plug-ins loaded by a host in the test's process).
void MemoryFailAllocationAfter(int32_t n);

// The bundle folder the framework finds its resources in (null: the folder
// of the program, as for a plug-in the folder of its library).
void SetPluginBundleFolderForTesting(const char* folder);
