// Named pipes given where filterhost expects a file: the ui script, a
// descriptor, the mask, the input, the trace. Each is refused at once, with
// or without a process at the pipe's other end, with a failure exit and no
// output written; the host never waits on the pipe. Run as an unprivileged
// user in a folder of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "hardening/hardening_support.h"

namespace {

using namespace hardening;

TEST(NamedPipes, AreRefusedAtOnceWithOrWithoutAWriter) {
    const std::string folder = SharedScratch("fifos");
    ASSERT_FALSE(folder.empty());
    const std::string fifo = folder + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    chmod(fifo.c_str(), 0666);
    const std::string image = SmallImage();
    const std::string copy = "--plugin " + std::string(TEST_COPY_PLUGIN) + " ";
    const struct {
        const char* what;
        std::string args;
        std::string said;
    } cases[] = {
        {"--ui-script", copy + "--dialog --headless --ui-script " + fifo + " " + image, "not a regular file"},
        {"--descriptor", copy + "--descriptor " + fifo + " " + image, "not a regular file"},
        {"--mask", copy + "--mask " + fifo + " " + image, "not a regular file"},
        {"INPUT", copy + fifo, "not a regular file"},
        {"--trace", copy + "--trace " + fifo + " " + image, "not a regular file"},
    };
    for (bool writer : {false, true}) {
        // A writer holds the pipe open and has put a script's worth in it.
        int held = -1;
        if (writer) {
            held = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            ASSERT_GE(held, 0);
            ASSERT_EQ(write(held, "click 1\n", 8), 8);
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (writer ? ", with a writer" : ", without a writer"));
            const std::string out = folder + "/out.png";
            // A generous limit: only a hang reaches it.
            const Outcome o = RunHostUnprivileged(c.args + " " + out, folder, 60);
            EXPECT_TRUE(o.exitCode == 1 || o.exitCode == 2) << o.exitCode << ": " << o.output;
            EXPECT_NE(o.output.find(c.said), std::string::npos) << o.output;
            EXPECT_FALSE(Exists(out));
            struct stat st {};
            ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
        if (held >= 0) close(held);
    }
}

// A pipe where a screenshot goes is passed over with a word, never waited
// on; the dialog goes on to its end.
TEST(NamedPipes, AScreenshotNameHeldByAPipeIsPassedOver) {
    const std::string folder = SharedScratch("fifo-shots");
    ASSERT_EQ(mkfifo((folder + "/opened.png").c_str(), 0666), 0);
    chmod((folder + "/opened.png").c_str(), 0666);
    const std::string script = folder + "/script.txt";
    WriteFile(script, "shot opened\nclick 1\n");
    chmod(script.c_str(), 0644);
    const std::string out = folder + "/out.png";
    const Outcome o = RunHostUnprivileged("--plugin " + std::string(TEST_COPY_PLUGIN) + " --dialog --headless --ui-script " +
                                              script + " --screenshots " + folder + " " + SmallImage() + " " + out,
                                          folder, 60);
    EXPECT_EQ(o.exitCode, 0) << o.output;
    EXPECT_NE(o.output.find("opened.png: not a regular file"), std::string::npos) << o.output;
    EXPECT_TRUE(IsRegular(out));
    struct stat st {};
    ASSERT_EQ(lstat((folder + "/opened.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A device as the ui script is refused, never read until memory runs out.
TEST(NamedPipes, ADeviceAsTheScriptIsRefused) {
    const std::string folder = SharedScratch("device-script");
    const std::string out = folder + "/out.png";
    const Outcome o = RunHostUnprivileged("--plugin " + std::string(TEST_COPY_PLUGIN) +
                                              " --dialog --headless --ui-script /dev/zero " + SmallImage() + " " + out,
                                          folder, 60);
    EXPECT_EQ(o.exitCode, 1) << o.output;
    EXPECT_NE(o.output.find("the ui script /dev/zero cannot be read: not a regular file"), std::string::npos)
        << o.output;
    EXPECT_FALSE(Exists(out));
}

}  // namespace
