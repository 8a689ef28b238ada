// Descriptor items for the scripting tests: an integer, a boolean and an
// enumerated item under a four-character key, and the code of a string
// that is only known at run time.
#pragma once

#include <cstdint>

#include "host/core/descriptors.h"

namespace testsupport {

inline OSType CodeOf(const char* four) {
    return (OSType(uint8_t(four[0])) << 24) | (OSType(uint8_t(four[1])) << 16) | (OSType(uint8_t(four[2])) << 8) |
           uint8_t(four[3]);
}

inline fh::DescriptorItem LongItem(const char (&key)[5], int32_t v) {
    return fh::DescriptorItem{FourCC(key), fh::kDescTypeLong, v, 0};
}
inline fh::DescriptorItem BoolItem(const char (&key)[5], bool v) {
    return fh::DescriptorItem{FourCC(key), fh::kDescTypeBool, v, 0};
}
inline fh::DescriptorItem EnumItem(const char (&key)[5], const char (&type)[5], const char (&value)[5]) {
    return fh::DescriptorItem{FourCC(key), fh::kDescTypeEnum, int32_t(FourCC(value)), FourCC(type)};
}

}  // namespace testsupport
