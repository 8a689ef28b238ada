// filterhost's record and replay: a run with a starting descriptor recorded,
// the record replayed and recorded again, and a run without a descriptor.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_command.h"

namespace testsupport {

struct RecordReplay {
    std::string record, first, replay;  // paths
};

// host is filterhost with its plug-in options; files are named prefix-….
// Expects every run to succeed, the replay's image and record to equal the
// first byte for byte, and (with parametersMatter) the run without a
// descriptor to give another image.
inline RecordReplay CheckRecordThenReplay(const std::string& host, const std::string& input,
                                          const std::string& prefix, const std::string& replayOptions = "",
                                          bool parametersMatter = true) {
    const RecordReplay r{prefix + "-rec.json", prefix + "-first.png", prefix + "-replay.png"};
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(RunCommand(host + " --descriptor " + prefix + "-start.json --record " + r.record + " " + input + " " +
                         r.first),
              0);
    EXPECT_EQ(RunCommand(host + " " + replayOptions + " --descriptor " + r.record + " --record " + prefix +
                         "-rec2.json " + input + " " + r.replay),
              0);
    const std::vector<uint8_t> first = bytes(r.first);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, bytes(r.replay));
    EXPECT_EQ(bytes(r.record), bytes(prefix + "-rec2.json"));
    if (parametersMatter) {
        EXPECT_EQ(RunCommand(host + " " + input + " " + prefix + "-plain.png"), 0);
        EXPECT_NE(first, bytes(prefix + "-plain.png"));  // the parameters matter
    }
    return r;
}

}  // namespace testsupport
