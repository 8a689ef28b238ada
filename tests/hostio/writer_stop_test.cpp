// Writing an image can be stopped: each writer (PNG, TIFF) tells the rows it
// has written between strips, and a stop (Cancel in the progress window, or
// Ctrl-C, SIGTERM, SIGHUP) ends it at its next strip with nothing left in
// the output's folder, neither the file nor its temporary.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/core/host.h"
#include "host/core/image.h"
#include "tests/hostio/hostio_util.h"

namespace {

struct Kind {
    const char* ext;
    int channels, depth;
};
// Each about 6 MiB: several PNG strips, a few dozen TIFF strips.
constexpr Kind kKinds[] = {{".png", 4, 16}, {".tif", 4, 16}, {".tiff", 1, 32}};

std::string NewFolder(const std::string& dir, const std::string& name) {
    const std::string folder = dir + "/" + name;
    EXPECT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
    return folder;
}

TEST(WriterStops, EachWriterTellsItsRowsAndStopsBetweenStripsLeavingNothing) {
    const std::string dir = hostio::NewScratchDir();
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.ext);
        const fh::Image img = hostio::MakeImage(k.channels == 1 ? 1600 : 1000, 800, k.channels, k.depth);
        const std::string name = std::string("out") + k.ext;

        // Written whole: the rows told rise from none to every one.
        const std::string whole = NewFolder(dir, std::string("whole") + k.ext);
        std::vector<std::pair<int32_t, int32_t>> told;
        std::string temp;
        ASSERT_TRUE(fh::StageImage(whole + "/" + name, img, &temp, [&](int32_t rows, int32_t height) {
            told.emplace_back(rows, height);
            return true;
        }));
        ASSERT_TRUE(fh::CommitStaged(temp, whole + "/" + name));
        ASSERT_GE(told.size(), 4u);
        EXPECT_EQ(told.front().first, 0);
        EXPECT_EQ(told.back().first, img.height);
        for (const auto& t : told) EXPECT_EQ(t.second, img.height);
        for (size_t i = 1; i < told.size(); ++i) EXPECT_LT(told[i - 1].first, told[i].first) << i;
        fh::Image back;
        ASSERT_TRUE(fh::ReadImage(whole + "/" + name, back));
        EXPECT_TRUE(back.data == img.data);

        // Told to stop at its third report: it stops there.
        const std::string stopped = NewFolder(dir, std::string("stopped") + k.ext);
        int calls = 0;
        const fh::IoStatus st =
            fh::StageImage(stopped + "/" + name, img, &temp, [&](int32_t, int32_t) { return ++calls < 3; });
        EXPECT_FALSE(st);
        EXPECT_NE(st.message.find("the writing was stopped"), std::string::npos) << st.message;
        EXPECT_EQ(calls, 3);
        EXPECT_TRUE(hostio::ListDir(stopped).empty());
    }
}

// A signal that arrives while a strip is written stops the writer at the
// next one; in a child of its own, as the signal's mark stays for the process.
TEST(WriterStops, ASignalStopsEachWriterAtItsNextStripLeavingNothing) {
    const std::string dir = hostio::NewScratchDir();
    struct Case {
        Kind kind;
        int signal;
    };
    const Case cases[] = {{kKinds[0], SIGINT}, {kKinds[1], SIGTERM}, {kKinds[1], SIGHUP}, {kKinds[2], SIGINT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.ext) + " " + std::to_string(c.signal));
        const fh::Image img = hostio::MakeImage(1000, 800, c.kind.channels, c.kind.depth);
        const std::string folder =
            NewFolder(dir, "signalled-" + std::to_string(c.signal) + "-" + std::string(c.kind.ext + 1));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            fh::InstallInterruptHandler();
            int calls = 0;
            std::string temp;
            const fh::IoStatus st =
                fh::StageImage(folder + "/out" + c.kind.ext, img, &temp, [&](int32_t, int32_t) {
                    if (++calls == 2) raise(c.signal);
                    return true;
                });
            const bool stoppedThere = !st && st.message.find("the writing was stopped") != std::string::npos;
            _exit(stoppedThere && calls == 2 && hostio::ListDir(folder).empty() ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
