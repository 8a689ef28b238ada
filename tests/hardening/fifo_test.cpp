// Named pipes (and sockets) given where filterhost expects a file: the ui script, a
// descriptor, the mask, the input, the trace. Each is refused at once, with
// or without a process at the pipe's other end, with a failure exit and no
// output written; the host never waits on the pipe. Run as an unprivileged
// user in a folder of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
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

// A pipe or a link where a screenshot goes is passed over with a word,
// never waited on nor followed, with or without a pop-up menu open in the
// picture; the dialog goes on to its end.
TEST(NamedPipes, AScreenshotNameHeldByAPipeOrALinkIsPassedOver) {
    const struct {
        const char* what;
        bool link;
        bool menu;
    } cases[] = {
        {"a pipe", false, false},
        {"a pipe, a menu open", false, true},
        {"a link", true, false},
        {"a link, a menu open", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = SharedScratch("fifo-shots");
        const std::string shot = folder + "/opened.png", away = folder + "/away.txt";
        WriteFile(away, "not a picture");
        chmod(away.c_str(), 0666);
        if (c.link)
            ASSERT_EQ(symlink(away.c_str(), shot.c_str()), 0);
        else
            ASSERT_EQ(mkfifo(shot.c_str(), 0666), 0);
        chmod(shot.c_str(), 0666);
        const std::string script = folder + "/script.txt";
        // Dapplix's item 77 is a pop-up menu; escape closes it.
        WriteFile(script, c.menu ? "click 77\nshot opened\nkey escape\nclick 1\n" : "shot opened\nclick 1\n");
        chmod(script.c_str(), 0644);
        const std::string out = folder + "/out.png";
        const std::string plugin = c.menu ? ProductPlugin("Dapplix") : std::string(TEST_COPY_PLUGIN);
        const Outcome o = RunHostUnprivileged("--plugin " + plugin + " --dialog --headless --ui-script " + script +
                                                  " --screenshots " + folder + " " + SmallImage() + " " + out,
                                              folder, 60);
        EXPECT_EQ(o.exitCode, 0) << o.output;
        EXPECT_NE(o.output.find(c.link ? "opened.png: it is a link" : "opened.png: it is a named pipe (FIFO), not a regular file"),
                  std::string::npos)
            << o.output;
        EXPECT_TRUE(IsRegular(out));
        EXPECT_EQ(ReadFile(away), "not a picture");
        struct stat st {};
        ASSERT_EQ(lstat(shot.c_str(), &st), 0);
        EXPECT_TRUE(c.link ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode));
    }
}

// A socket where a file is read is refused as not a regular file, never
// with the opener's bare "No such device or address".
TEST(NamedPipes, ASocketIsRefusedAsNotARegularFile) {
    const std::string folder = SharedScratch("sockets");
    const std::string socketPath = folder + "/socket";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    chmod(socketPath.c_str(), 0666);
    const std::string image = SmallImage();
    const std::string copy = "--plugin " + std::string(TEST_COPY_PLUGIN) + " ";
    for (const std::string& args : {copy + "--descriptor " + socketPath + " " + image,
                                    copy + "--mask " + socketPath + " " + image, copy + socketPath,
                                    copy + "--dialog --headless --ui-script " + socketPath + " " + image}) {
        SCOPED_TRACE(args);
        const std::string out = folder + "/out.png";
        const Outcome o = RunHostUnprivileged(args + " " + out, folder, 60);
        EXPECT_TRUE(o.exitCode == 1 || o.exitCode == 2) << o.exitCode << ": " << o.output;
        EXPECT_NE(o.output.find("not a regular file"), std::string::npos) << o.output;
        EXPECT_EQ(o.output.find("No such device"), std::string::npos) << o.output;
        EXPECT_FALSE(Exists(out));
    }
    close(fd);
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
