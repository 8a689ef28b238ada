// filterhost's own files and options under hostile use: the record is
// written under a private name and only together with the image; numeric
// options are bounded; long output names work; SIGTERM and SIGHUP leave no
// half-written file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hardening/hardening_support.h"
#include "host/core/image.h"

extern char** environ;

namespace {

using namespace hardening;

const std::string kCopy = "--plugin " + std::string(TEST_COPY_PLUGIN);

TEST(HostOptions, NumbersOutOfRangeAreRefusedWithTheRange) {
    const std::string out = FreshFolder("numbers") + "/out.png";
    const struct {
        const char* option;
        const char* value;
    } cases[] = {
        {"--row-padding", "2147483000"}, {"--row-padding", "-1"}, {"--image-mode", "65539"},
        {"--image-mode", "-3"},          {"--abort-at", "-5"},    {"--fail-buffer", "-1"},
        {"--fail-advance", "-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        const Outcome o = RunHost(kCopy + " " + c.option + " " + c.value + " " + SmallImage() + " " + out);
        EXPECT_EQ(o.exitCode, 2) << o.output;
        EXPECT_NE(o.output.find(std::string(c.option) + " takes"), std::string::npos) << o.output;
        EXPECT_NE(o.output.find(" from "), std::string::npos) << o.output;
        EXPECT_FALSE(Exists(out));
    }
    // The largest padding still runs and gives the same picture.
    const Outcome o = RunHost(kCopy + " --row-padding 4096 " + SmallImage() + " " + out);
    EXPECT_EQ(o.exitCode, 0) << o.output;
    fh::Image a, b;
    ASSERT_TRUE(fh::ReadImage(SmallImage(), a));
    ASSERT_TRUE(fh::ReadImage(out, b));
    EXPECT_TRUE(a.data == b.data);
}

TEST(HostRecord, APlantedPartFileIsNotFollowed) {
    const std::string folder = FreshFolder("record");
    const std::string outside = folder + "/outside";
    WriteFile(outside, "keep me\n");
    const std::string record = folder + "/run.json";
    ASSERT_EQ(symlink(outside.c_str(), (record + ".part").c_str()), 0);
    const Outcome o = RunHost(kCopy + " --record " + record + " " + SmallImage() + " " + folder + "/out.png");
    EXPECT_EQ(o.exitCode, 0) << o.output;
    EXPECT_EQ(ReadFile(outside), "keep me\n");
    EXPECT_TRUE(IsRegular(record));
    EXPECT_NE(ReadFile(record).find("\"items\""), std::string::npos);
}

TEST(HostRecord, ARecordThatCannotBeWrittenLeavesNoImage) {
    const std::string folder = FreshFolder("norecord");
    const std::string out = folder + "/out.png";
    ASSERT_EQ(mkdir((folder + "/a-folder.json").c_str(), 0700), 0);
    for (const std::string& record : {folder + "/missing/run.json", folder + "/a-folder.json"}) {
        SCOPED_TRACE(record);
        // Found before the plug-in is loaded: a bad command line.
        const Outcome o = RunHost(kCopy + " --record " + record + " " + SmallImage() + " " + out);
        EXPECT_EQ(o.exitCode, 2) << o.output;
        EXPECT_NE(o.output.find("cannot write " + record), std::string::npos) << o.output;
        EXPECT_FALSE(Exists(out));
        EXPECT_TRUE(DotFiles(folder).empty());
    }
}

TEST(HostRecord, ConcurrentRunsOnOneRecordAllSucceed) {
    const std::string folder = FreshFolder("concurrent");
    const std::string record = folder + "/run.json";
    std::vector<std::thread> runs;
    std::vector<Outcome> outcomes(6);
    for (size_t k = 0; k < outcomes.size(); ++k) {
        runs.emplace_back([&, k] {
            outcomes[k] = RunHost(kCopy + " --record " + record + " " + SmallImage() + " " + folder + "/out" +
                                  std::to_string(k) + ".png");
        });
    }
    for (auto& t : runs) t.join();
    for (const Outcome& o : outcomes) EXPECT_EQ(o.exitCode, 0) << o.output;
    EXPECT_NE(ReadFile(record).find("\"items\""), std::string::npos);
    EXPECT_TRUE(DotFiles(folder).empty());
}

TEST(HostOutput, NamesUpToTheSystemsLimitWork) {
    const std::string folder = FreshFolder("names");
    for (size_t length : {200u, 237u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string stem(length - 4, 'n');
        const std::string out = folder + "/" + stem + ".png";
        const std::string record = folder + "/" + std::string(length - 5, 'r') + ".json";
        const Outcome o = RunHost(kCopy + " --record " + Quote(record) + " " + SmallImage() + " " + Quote(out));
        EXPECT_EQ(o.exitCode, 0) << o.output;
        EXPECT_TRUE(IsRegular(out));
        EXPECT_TRUE(IsRegular(record));
    }
    EXPECT_TRUE(DotFiles(folder).empty());
}

// A pipe, a device, a socket or a folder where the image, the record or the
// trace goes is refused before the plug-in is loaded, with one line and
// status 2, and stays what it was; as a user meets it.
TEST(HostOutput, APipeDeviceSocketOrFolderAtOutputRecordOrTraceIsLeftAsItWas) {
    const std::string folder = SharedScratch("special-out");
    ASSERT_FALSE(folder.empty());
    const struct {
        const char* kind;
        std::function<int(const char*)> make;
        const char* said;
    } kinds[] = {
        {"pipe", [](const char* p) { return mkfifo(p, 0666); }, "it is a named pipe (FIFO), not a regular file"},
        // A null device of the scratch folder's own (making one needs root).
        {"device", [](const char* p) { return mknod(p, S_IFCHR | 0666, makedev(1, 3)); },
         "it is a device, not a regular file"},
        {"socket", [](const char* p) { return mknod(p, S_IFSOCK | 0666, 0); }, "it is a socket, not a regular file"},
        {"folder", [](const char* p) { return mkdir(p, 0777); }, "it is a folder"},
    };
    int made = 0;
    for (const auto& k : kinds) {
        for (const std::string option : {"", "--record", "--trace"}) {
            SCOPED_TRACE(std::string(k.kind) + " as " + (option.empty() ? "OUTPUT" : option));
            const std::string name = folder + "/" + k.kind + (option.empty() ? ".png" : option == "--trace" ? ".jsonl" : ".json");
            if (k.make(name.c_str()) != 0) {
                EXPECT_TRUE(std::string(k.kind) == "device" && errno == EPERM) << std::strerror(errno);
                continue;
            }
            ++made;
            chmod(name.c_str(), 0777);
            const auto before = Nodes(folder);
            const std::string args = option.empty() ? kCopy + " " + SmallImage() + " " + name
                                                    : kCopy + " " + option + " " + name + " " + SmallImage() + " " +
                                                          folder + "/out.png";
            const Outcome o = RunHostUnprivileged(args, folder);
            EXPECT_EQ(o.exitCode, 2) << o.output;
            EXPECT_EQ(o.output, "filterhost: cannot write " + name + ": " + k.said + "; see --help\n");
            EXPECT_EQ(Nodes(folder), before);
        }
    }
    EXPECT_GE(made, 9);  // all but the device when not run as root
}

// A link at OUTPUT, at the record or at the trace is written through: the
// file it names is replaced and the link stays. A link to a pipe, or to
// nothing (wherever it points), is refused and nothing is made.
TEST(HostOutput, ALinkIsWrittenThroughOnlyToARegularFile) {
    const std::string folder = FreshFolder("linked-out");
    const std::string elsewhere = FreshFolder("linked-elsewhere");
    const std::string image = SmallImage();
    WriteFile(folder + "/real.png", "old image\n");
    WriteFile(folder + "/real.json", "old record\n");
    WriteFile(folder + "/real.jsonl", "old trace\n");
    ASSERT_EQ(mkfifo((folder + "/pipe.png").c_str(), 0600), 0);
    for (const auto& [link, to] : {std::pair<std::string, std::string>{"out.png", "real.png"},
                                   {"rec.json", "real.json"},
                                   {"trace.jsonl", "real.jsonl"},
                                   {"to-pipe.png", "pipe.png"},
                                   {"to-none.png", "none.png"},
                                   {"to-none.jsonl", elsewhere + "/new.jsonl"}}) {
        ASSERT_EQ(symlink(to.c_str(), (folder + "/" + link).c_str()), 0);
    }
    Outcome o = RunHost(kCopy + " --record " + folder + "/rec.json --trace " + folder + "/trace.jsonl " + image + " " +
                        folder + "/out.png");
    ASSERT_EQ(o.exitCode, 0) << o.output;
    EXPECT_TRUE(IsLink(folder + "/out.png"));
    EXPECT_TRUE(IsLink(folder + "/rec.json"));
    EXPECT_TRUE(IsLink(folder + "/trace.jsonl"));
    EXPECT_EQ(ReadFile(folder + "/real.jsonl").rfind("{\"event\":\"selector\"", 0), 0u) << ReadFile(folder + "/real.jsonl");
    fh::Image a, b;
    ASSERT_TRUE(fh::ReadImage(image, a));
    ASSERT_TRUE(fh::ReadImage(folder + "/real.png", b));
    EXPECT_TRUE(a.data == b.data);
    EXPECT_NE(ReadFile(folder + "/real.json").find("\"items\""), std::string::npos);
    EXPECT_TRUE(DotFiles(folder).empty());

    const auto before = Nodes(folder);
    const struct {
        const char* option;
        const char* link;
        const char* said;
    } refused[] = {
        {"", "to-pipe.png", "it is a named pipe (FIFO)"},
        {"", "to-none.png", "it is a link to nothing"},
        {"--record", "to-none.png", "it is a link to nothing"},
        {"--trace", "to-none.jsonl", "it is a link to nothing"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.option) + " " + r.link);
        const std::string named = folder + "/" + r.link;
        o = RunHost(kCopy + " " + (*r.option ? std::string(r.option) + " " + named + " " + image + " " + folder +
                                                   "/new.png"
                                             : image + " " + named));
        EXPECT_EQ(o.exitCode, 2) << o.output;
        EXPECT_EQ(o.output.rfind("filterhost: cannot write " + named + ": " + r.said, 0), 0u) << o.output;
        EXPECT_EQ(Nodes(folder), before);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    }
}

// The trace and the screenshots replace their name with a new file, as
// OUTPUT does: another (hard) link to the old file keeps what it held.
TEST(HostOutput, ATraceOrScreenshotReplacesItsNameNotAFileItShares) {
    const struct {
        const char* what;
        const char* name;  // in the folder
        std::string options;
        const char* starts;  // the new file's first bytes
    } cases[] = {
        {"trace", "trace.jsonl", "--trace @/trace.jsonl", "{\"event\":"},
        {"screenshot", "opened.png", "--dialog --headless --ui-script @/script.txt --screenshots @", "\x89PNG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = FreshFolder("shared-inode");
        WriteFile(folder + "/script.txt", "shot opened\nclick 1\n");
        const std::string other = folder + "/other.txt", name = folder + "/" + c.name;
        WriteFile(other, "another name's text\n");
        chmod(other.c_str(), 0640);
        ASSERT_EQ(link(other.c_str(), name.c_str()), 0);
        std::string options = c.options;
        for (size_t at; (at = options.find('@')) != std::string::npos;) options.replace(at, 1, folder);
        const Outcome o = RunHost(kCopy + " " + options + " " + SmallImage() + " " + folder + "/out.png", folder);
        ASSERT_EQ(o.exitCode, 0) << o.output;
        EXPECT_EQ(ReadFile(other), "another name's text\n");
        EXPECT_EQ(ReadFile(name).rfind(c.starts, 0), 0u);
        struct stat st {};
        ASSERT_EQ(lstat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's permissions are kept";
        EXPECT_TRUE(DotFiles(folder).empty());
    }
}

// A picture that takes a while to encode (noise does not compress).
std::string NoiseImage() {
    const std::string path = std::string(getenv("TMPDIR")) + "/noise.png";
    if (IsRegular(path)) return path;
    fh::Image img;
    img.allocate(1200, 1200, 3, 16);
    std::mt19937 random(5);
    for (uint8_t& b : img.data) b = uint8_t(random());
    for (size_t i = 1; i < img.data.size(); i += 2) img.data[i] &= 0x7F;  // within the host's 16-bit scale
    fh::WriteImage(path, img);
    return path;
}

// filterhost copying `in` to `out`, sent `sig` the moment `ready` holds of
// it. Its wait status, or -1 when that moment never came before it ended.
int CopySignalledWhen(const std::string& in, const std::string& out, int sig, const std::function<bool(pid_t)>& ready,
                      const std::vector<std::string>& options = {}, const std::vector<std::string>& env = {},
                      const std::string& stderrFile = {}) {
    const std::string exe = FILTERHOST_EXE;
    std::vector<std::string> args = {exe, "--plugin", TEST_COPY_PLUGIN};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {in, out});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The test's environment, with `env`'s NAME=value entries in place of its own.
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) {
        const std::string_view entry = *e;
        bool replaced = false;
        for (const std::string& mine : env)
            replaced = replaced || entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
        if (!replaced) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stderrFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        if (ready(pid)) {
            kill(pid, sig);
            waitpid(pid, &status, 0);
            return status;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

TEST(HostSignals, TermAndHangupWhileEncodingLeaveNoPartFile) {
    const std::string in = NoiseImage();
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        const std::string folder = FreshFolder("signals");
        const std::string out = folder + "/out.png";
        // The signal goes the moment the encoder's temporary file shows.
        const int status = CopySignalledWhen(in, out, sig, [&](pid_t) { return !DotFiles(folder).empty(); });
        ASSERT_NE(status, -1) << "the encoder's file was never seen";
        EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_TRUE(DotFiles(folder).empty()) << DotFiles(folder).front();
        // A signal after the filter's rows still means that nothing is written.
        EXPECT_FALSE(Exists(out));
    }
}

// filterhost copying the noise image to `out` (in `folder`), a pipe made at
// `pipe` the moment the encoder's file shows there (no signal sent): its
// exit status, or -1 with a failure told when that moment never came, the
// pipe could not be made or the host did not exit.
int ExitWithAPipeMadeWhileEncoding(const std::string& folder, const std::string& out, const std::string& pipe,
                                   const std::vector<std::string>& options, const std::vector<std::string>& env = {},
                                   const std::string& stderrFile = {}) {
    int made = -1;
    const int status = CopySignalledWhen(
        NoiseImage(), out, 0,
        [&](pid_t) {
            if (DotFiles(folder).empty()) return false;
            made = mkfifo(pipe.c_str(), 0600) == 0 ? 0 : errno;
            return true;
        },
        options, env, stderrFile);
    if (status == -1) ADD_FAILURE() << "the encoder's file was never seen";
    else if (made != 0) ADD_FAILURE() << "the pipe came too late: " << std::strerror(made);
    else if (!WIFEXITED(status)) ADD_FAILURE() << "killed by signal " << WTERMSIG(status);
    else return WEXITSTATUS(status);
    return -1;
}

// The names are checked before the plug-in is loaded and again as each file
// is put in place: a pipe made at OUTPUT or at the record while the image is
// encoded stays a pipe, and nothing is written.
TEST(HostOutput, APipeMadeWhileTheImageIsEncodedIsLeftAsItWas) {
    for (bool record : {false, true}) {
        SCOPED_TRACE(record ? "at the record" : "at OUTPUT");
        const std::string folder = FreshFolder("late-pipe");
        const std::string out = folder + "/out.png", rec = folder + "/run.json";
        const std::string pipe = record ? rec : out;
        EXPECT_EQ(ExitWithAPipeMadeWhileEncoding(
                      folder, out, pipe, record ? std::vector<std::string>{"--record", rec} : std::vector<std::string>{}),
                  1);
        struct stat st {};
        ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(Exists(record ? out : rec), false);
        EXPECT_TRUE(DotFiles(folder).empty()) << DotFiles(folder).front();
    }
}

// Whether the process has `path` open.
bool HasOpen(pid_t pid, const std::string& path) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code listing;
    for (const auto& e : std::filesystem::directory_iterator(
             fds, std::filesystem::directory_options::skip_permission_denied, listing)) {
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path(), ec) == path) return true;
    }
    return false;
}

TEST(HostSignals, ASignalWhileTheInputIsDecodedWritesNothing) {
    // A large noise PNG takes a while to decode.
    const std::string in = std::string(getenv("TMPDIR")) + "/noise-large.png";
    if (!IsRegular(in)) {
        fh::Image img;
        img.allocate(3000, 3000, 3, 8);
        std::mt19937 random(9);
        for (uint8_t& b : img.data) b = uint8_t(random());
        ASSERT_TRUE(fh::WriteImage(in, img));
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const std::string folder = FreshFolder("decode-signals");
        const std::string out = folder + "/out.png";
        // The signal goes the moment the input is open.
        const int status = CopySignalledWhen(in, out, sig, [&](pid_t pid) { return HasOpen(pid, in); });
        ASSERT_NE(status, -1) << "the input was never seen open";
        EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_FALSE(Exists(out));
        EXPECT_TRUE(DotFiles(folder).empty());
    }
}

// The record and the image together or neither: when the image cannot be
// put in place after the record was, the record that was there before
// comes back (or none, when there was none), and the folder holds nothing
// else. The image's rename fails because a pipe took OUTPUT's name while
// the image was encoded.
TEST(HostRecord, AnImageThatCannotBePutInPlaceTakesTheRecordBack) {
    for (bool old : {true, false}) {
        SCOPED_TRACE(old ? "an old record" : "no old record");
        const std::string folder = FreshFolder("record-back");
        const std::string record = folder + "/run.json", out = folder + "/out.png";
        if (old) {
            WriteFile(record, "old record\n");
            chmod(record.c_str(), 0640);
        }
        struct stat before {};
        if (old) {
            ASSERT_EQ(lstat(record.c_str(), &before), 0);
        }
        EXPECT_EQ(ExitWithAPipeMadeWhileEncoding(folder, out, out, {"--record", record}), 1);
        if (old) {
            EXPECT_EQ(ReadFile(record), "old record\n");
            // The very file, not a copy of it.
            struct stat after {};
            ASSERT_EQ(lstat(record.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode & 07777, 0640u);
        } else {
            EXPECT_FALSE(Exists(record));
        }
        struct stat st {};
        ASSERT_EQ(lstat(out.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_TRUE(DotFiles(folder).empty()) << DotFiles(folder).front();
    }
}

// A link is followed to the file it names only where the kernel's
// protected-links rule would follow it, whatever this machine's setting: a
// link in a shared sticky folder, planted by someone who owns neither the
// link's folder nor is the running user, never sends a write into the
// victim's file. The victim is the unprivileged user; root plants the links.
TEST(HostOutput, ALinkInASharedFolderIsFollowedOnlyAsTheKernelWould) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant links of other users";
    constexpr uid_t kRoot = 0, kDaemon = 1, kVictim = 65534;
    const struct {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner, linkOwner;
        bool followed;
    } cases[] = {
        {"another's link in a shared sticky folder", 01777, kDaemon, kRoot, false},
        {"the user's own link there", 01777, kDaemon, kVictim, true},
        {"the folder owner's link there", 01777, kDaemon, kDaemon, true},
        {"another's link in a folder writable by all, not sticky", 0777, kDaemon, kRoot, true},
        {"another's link in a sticky folder not writable by all", 01775, kDaemon, kRoot, true},
    };
    const struct {
        const char* option;  // "" for OUTPUT
        const char* victim;  // the victim's file the link names
        const char* link;    // through a link to the victim's folder when it has a slash
    } names[] = {
        {"", "victim.png", "out.png"},
        {"--record", "victim.json", "rec.json"},
        {"--trace", "victim.jsonl", "trace.jsonl"},
        {"", "victim.png", "to-folder/victim.png"},
        // The screenshot folder itself a link to the victim's folder.
        {"--screenshots", "opened.png", "to-folder"},
    };
    for (const auto& c : cases) {
        for (const auto& n : names) {
            SCOPED_TRACE(std::string(c.what) + ", " + (*n.option ? n.option : "OUTPUT") + " " + n.link);
            const std::string base = SharedScratch("protected");
            ASSERT_FALSE(base.empty());
            const std::string mine = base + "/mine", shared = base + "/shared";
            ASSERT_EQ(mkdir(mine.c_str(), 0755), 0);
            ASSERT_EQ(chown(mine.c_str(), kVictim, kVictim), 0);
            const std::string victim = mine + "/" + n.victim;
            WriteFile(victim, "the victim's own\n");
            ASSERT_EQ(chown(victim.c_str(), kVictim, kVictim), 0);
            ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
            const bool shots = std::string(n.option) == "--screenshots";
            const bool throughFolder = shots || std::string(n.link).find('/') != std::string::npos;
            const std::string link = shared + "/" + (throughFolder ? "to-folder" : n.link);
            ASSERT_EQ(symlink(throughFolder ? mine.c_str() : victim.c_str(), link.c_str()), 0);
            ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
            ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
            ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
            const std::string named = shared + "/" + n.link;
            const std::string script = base + "/script.txt";
            WriteFile(script, "shot opened\nclick 1\n");
            chmod(script.c_str(), 0644);
            const std::string args =
                shots       ? kCopy + " --dialog --headless --ui-script " + script + " --screenshots " + named + " " +
                                  SmallImage() + " " + mine + "/out.png"
                : *n.option ? kCopy + " " + n.option + " " + named + " " + SmallImage() + " " + mine + "/out.png"
                            : kCopy + " " + SmallImage() + " " + named;
            const Outcome o = RunHostUnprivileged(args, base);
            if (c.followed) {
                EXPECT_EQ(o.exitCode, 0) << o.output;
                EXPECT_NE(ReadFile(victim), "the victim's own\n");
                EXPECT_TRUE(IsLink(link));
            } else {
                EXPECT_EQ(o.exitCode, 2) << o.output;
                EXPECT_EQ(o.output, "filterhost: cannot write " + named +
                                        ": it is a link in a shared folder that you do not own; see --help\n");
                EXPECT_EQ(ReadFile(victim), "the victim's own\n");
                EXPECT_FALSE(Exists(mine + "/out.png"));
            }
            EXPECT_TRUE(DotFiles(mine).empty());
        }
    }
}

// The output's folder moved away while the image is written: the rename
// finds nothing where the image goes, and the finished temporary file is
// taken away from the moved folder too.
TEST(HostOutput, AFolderMovedAwayDuringTheWriteKeepsNoTemporaryFile) {
    const std::string parent = FreshFolder("moved");
    const std::string folder = parent + "/out", moved = parent + "/moved";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    int renamed = -1;
    const int status = CopySignalledWhen(NoiseImage(), folder + "/out.png", 0, [&](pid_t) {
        if (DotFiles(folder).empty()) return false;
        renamed = rename(folder.c_str(), moved.c_str()) == 0 ? 0 : errno;
        return true;
    });
    ASSERT_NE(status, -1) << "the encoder's file was never seen";
    ASSERT_EQ(renamed, 0) << std::strerror(renamed);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(std::filesystem::is_empty(moved));
    EXPECT_FALSE(Exists(folder));
}

// A folder whose renames meet a file system without the rename exchange,
// or without any rename flag: the stand-ins preloaded into filterhost, and
// a real FUSE mount (bindfs) where this machine lets the test make one.
struct FlaglessFolder {
    std::string what;
    std::string path;  // where filterhost writes
    std::string disk;  // the same folder on the disk beneath, for its inodes
    std::vector<std::string> env;
    std::string told;  // where a stand-in tells each rename it refused
    std::string mounted;
    ~FlaglessFolder() {
        if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
    }
};

// The stand-ins' folders only; `faults` (RENAME_FAULTS) befall their names.
std::vector<std::unique_ptr<FlaglessFolder>> StandInFolders(const std::string& stem, const std::string& faults = {}) {
    std::vector<std::unique_ptr<FlaglessFolder>> folders;
    for (const auto& [what, lib] : {std::pair{"no exchange", NO_RENAME_EXCHANGE}, {"no rename flag", NO_RENAME_FLAGS}}) {
        auto f = std::make_unique<FlaglessFolder>();
        f->what = what;
        f->path = f->disk = FreshFolder(stem);
        f->told = f->path + ".refused";
        f->env = {"LD_PRELOAD=" + PreloadOf(lib), "REFUSED_RENAMES=" + f->told};
        if (!faults.empty()) f->env.push_back("RENAME_FAULTS=" + faults);
        folders.push_back(std::move(f));
    }
    return folders;
}

std::vector<std::unique_ptr<FlaglessFolder>> FlaglessFolders(const std::string& stem, std::string* noMount) {
    std::vector<std::unique_ptr<FlaglessFolder>> folders = StandInFolders(stem);
    if (geteuid() != 0 || access("/usr/bin/bindfs", X_OK) != 0 || access("/dev/fuse", R_OK | W_OK) != 0) {
        *noMount = "no FUSE mount here (needs root, /dev/fuse and bindfs)";
        return folders;
    }
    auto f = std::make_unique<FlaglessFolder>();
    f->what = "bindfs";
    const std::string parent = FreshFolder(stem);
    f->disk = parent + "/disk";
    f->path = parent + "/fuse";
    mkdir(f->disk.c_str(), 0755);
    mkdir(f->path.c_str(), 0755);
    std::string said;
    if (testsupport::RunCommand("/usr/bin/bindfs " + Quote(f->disk) + " " + Quote(f->path), &said) != 0) {
        *noMount = "bindfs could not mount here: " + said;
        return folders;
    }
    f->mounted = f->path;
    // Only a mount that refuses the exchange tries what it is here for.
    const std::string a = f->path + "/a", b = f->path + "/b";
    WriteFile(a, "a");
    WriteFile(b, "b");
    const bool exchanges = renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
    unlink(a.c_str());
    unlink(b.c_str());
    if (exchanges) {
        *noMount = "bindfs here takes the rename exchange";
        return folders;
    }
    folders.push_back(std::move(f));
    return folders;
}

// Where the rename exchange is missing (a USB stick, a network share, a
// FUSE mount), a second run over its own files replaces each of them, with
// their permissions, and leaves nothing else behind.
TEST(FlaglessFileSystems, ASecondRunReplacesOutputRecordTraceAndShot) {
    std::string noMount;
    const auto folders = FlaglessFolders("flagless", &noMount);
    const std::string config = FreshFolder("flagless-config"), script = config + "/script.txt";
    WriteFile(script, "shot opened\nclick 1\n");
    for (const auto& f : folders) {
        SCOPED_TRACE(f->what);
        const std::string d = f->path + "/";
        const std::string args = kCopy + " --record " + d + "run.json --trace " + d + "trace.jsonl --dialog --headless" +
                                 " --ui-script " + script + " --screenshots " + f->path + " " + SmallImage() + " " +
                                 d + "out.png";
        const struct {
            const char* name;
            const char* starts;  // the new file's first bytes
        } files[] = {{"out.png", "\x89PNG"}, {"run.json", "{"}, {"trace.jsonl", "{\"event\":"},
                     {"opened.png", "\x89PNG"}, {"closed-01-xparams.png", "\x89PNG"}};
        const Outcome first = RunHost(args, config, 30, f->env);
        ASSERT_EQ(first.exitCode, 0) << first.output;
        for (const auto& file : files) {
            WriteFile(d + file.name, "old\n");
            chmod((d + file.name).c_str(), 0640);
        }
        const Outcome second = RunHost(args, config, 30, f->env);
        ASSERT_EQ(second.exitCode, 0) << second.output;
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(f->disk)) names.insert(e.path().filename());
        EXPECT_EQ(names, (std::set<std::string>{"closed-01-xparams.png", "opened.png", "out.png", "run.json", "trace.jsonl"}));
        for (const auto& file : files) {
            SCOPED_TRACE(file.name);
            EXPECT_EQ(ReadFile(d + file.name).rfind(file.starts, 0), 0u);
            struct stat st {};
            ASSERT_EQ(lstat((d + file.name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's permissions are kept";
        }
        EXPECT_NE(ReadFile(d + "run.json").find("\"items\""), std::string::npos);
        EXPECT_TRUE(f->told.empty() || !ReadFile(f->told).empty()) << "the stand-in refused no rename";
    }
    if (!noMount.empty()) GTEST_SKIP() << noMount << "; the stand-ins were tried";
}

// Without the exchange too, the record and the image go in together or not
// at all: when the image cannot be put in place (a pipe took OUTPUT's name
// while it was encoded), the old record comes back, the very file; a pipe
// at the record's name is never replaced.
TEST(FlaglessFileSystems, AnImageThatCannotBePutInPlaceTakesTheRecordBack) {
    std::string noMount;
    const auto folders = FlaglessFolders("flagless-back", &noMount);
    const struct {
        const char* what;
        bool oldRecord;
        bool pipeAtRecord;  // else at OUTPUT
    } cases[] = {{"an old record", true, false}, {"no old record", false, false}, {"a pipe at the record", false, true}};
    for (const auto& f : folders)
        for (const auto& c : cases) {
            SCOPED_TRACE(f->what + ", " + c.what);
            const std::string sub = std::string("/") + (c.oldRecord ? "old" : "none") + (c.pipeAtRecord ? "-pipe" : "");
            const std::string folder = f->path + sub, disk = f->disk + sub;
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            const std::string record = folder + "/run.json", out = folder + "/out.png";
            struct stat before {};
            if (c.oldRecord) {
                WriteFile(record, "old record\n");
                chmod(record.c_str(), 0640);
                ASSERT_EQ(lstat((disk + "/run.json").c_str(), &before), 0);
            }
            const std::string pipe = c.pipeAtRecord ? record : out, said = f->disk + sub + ".said";
            EXPECT_EQ(ExitWithAPipeMadeWhileEncoding(folder, out, pipe, {"--record", record}, f->env, said), 1);
            // Refused for the pipe after the work: at OUTPUT as the image is
            // put in place, at the record as it is staged.
            EXPECT_EQ(ReadFile(said),
                      "filterhost: cannot write " + pipe + ": it is a named pipe (FIFO), not a regular file; nothing written\n");
            struct stat st {};
            ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            if (c.oldRecord) {
                EXPECT_EQ(ReadFile(record), "old record\n");
                struct stat after {};
                ASSERT_EQ(lstat((disk + "/run.json").c_str(), &after), 0);
                EXPECT_EQ(after.st_ino, before.st_ino) << "the very file, not a copy of it";
                EXPECT_EQ(after.st_mode & 07777, 0640u);
            } else if (!c.pipeAtRecord) {
                EXPECT_FALSE(Exists(record));
            }
            if (c.pipeAtRecord) {
                EXPECT_FALSE(Exists(out));
            }
            EXPECT_TRUE(DotFiles(disk).empty()) << DotFiles(disk).front();
            EXPECT_TRUE(f->told.empty() || !ReadFile(f->told).empty()) << "the stand-in refused no rename";
        }
    if (!noMount.empty()) GTEST_SKIP() << noMount << "; the stand-ins were tried";
}

// What befalls the names between a flagless file system's renames, each
// at its moment (the stand-in's RENAME_FAULTS): a pipe that takes the
// record's name is never replaced, and a user's old record is never
// removed: where it cannot go back, the message names where it waits.
TEST(FlaglessFileSystems, NoPipeIsReplacedAndNoOldRecordIsLostBetweenTheRenames) {
    enum class Left {
        kOldRecord,        // the old record at its name, the very file
        kPipe,             // a pipe at the record's name, nothing else
        kPipeAside,        // the pipe under the name the message gives
        kOldRecordAside,   // the old record under that name, none at its own
        kOldRecordAtPipe,  // a pipe at the record's name, the old record under that name
    };
    const struct {
        const char* what;
        const char* faults;
        const char* says;  // after "filterhost: cannot write "; {D} the folder, {K} the name given
        Left left;
    } cases[] = {
        {"a pipe at the record as its flag is refused", "fifo-at-refusal:run.json:1",
         "{D}/run.json: it is a named pipe (FIFO), not a regular file; nothing written", Left::kPipe},
        {"a pipe at the record as it is moved aside", "fifo-before-move:run.json:1",
         "{D}/run.json: it is a named pipe (FIFO), not a regular file; nothing written", Left::kPipe},
        {"that pipe cannot go back", "fifo-before-move:run.json:1,fail-from:*~:1",
         "{D}/run.json: it is a named pipe (FIFO), not a regular file; what it held is kept as {K}; nothing written",
         Left::kPipeAside},
        {"the new record's rename fails", "fail-into:run.json:1",
         "{D}/run.json: Input/output error; nothing written", Left::kOldRecord},
        {"and so does the old one's move back", "fail-into:run.json:1,fail-into:run.json:2",
         "{D}/run.json: Input/output error; what it held is kept as {K}; nothing written", Left::kOldRecordAside},
        {"the old record cannot wait under the new one's private name", "fail-from:*~:1",
         "{D}/run.json: Input/output error; nothing written", Left::kOldRecord},
        {"nor go back", "fail-from:*~:1,fail-from:*~:2",
         "{D}/run.json: Input/output error; what it held is kept as {K}; nothing written", Left::kOldRecordAside},
        {"pipes at the image and at the record as it is put back", "fifo-at-refusal:out.png:1,fifo-at-refusal:run.json:2",
         "{D}/out.png: it is a named pipe (FIFO), not a regular file; and cannot put back {D}/run.json: it is a named "
         "pipe (FIFO), not a regular file; what it held is kept as {K}",
         Left::kOldRecordAtPipe},
    };
    for (const auto& c : cases) {
        for (const auto& f : StandInFolders("flagless-faults", c.faults)) {
            SCOPED_TRACE(f->what + ", " + c.what);
            const std::string d = f->path, record = d + "/run.json", out = d + "/out.png";
            WriteFile(record, "old record\n");
            chmod(record.c_str(), 0640);
            WriteFile(out, "old image\n");
            struct stat old {};
            ASSERT_EQ(lstat(record.c_str(), &old), 0);
            const Outcome o = RunHost(kCopy + " --record " + record + " " + SmallImage() + " " + out, {}, 30, f->env);
            EXPECT_EQ(o.exitCode, 1) << o.output;
            EXPECT_FALSE(ReadFile(f->told).empty()) << "the stand-in refused no rename";
            const std::vector<std::string> dots = DotFiles(d);
            const bool aside = c.left == Left::kPipeAside || c.left == Left::kOldRecordAside ||
                               c.left == Left::kOldRecordAtPipe;
            ASSERT_EQ(dots.size(), aside ? 1u : 0u) << (dots.empty() ? "" : dots.front());
            const std::string kept = aside ? d + "/" + dots.front() : "";
            std::string says = std::string("filterhost: cannot write ") + c.says + "\n";
            for (size_t at; (at = says.find("{D}")) != std::string::npos;) says.replace(at, 3, d);
            if (const size_t at = says.find("{K}"); at != std::string::npos) says.replace(at, 3, kept);
            EXPECT_EQ(o.output, says);
            struct stat st {};
            const bool recordThere = lstat(record.c_str(), &st) == 0;
            switch (c.left) {
                case Left::kOldRecord:
                    ASSERT_TRUE(recordThere);
                    EXPECT_EQ(st.st_ino, old.st_ino) << "the very file, not a copy of it";
                    EXPECT_EQ(st.st_mode & 07777, 0640u);
                    EXPECT_EQ(ReadFile(record), "old record\n");
                    break;
                case Left::kPipe:
                case Left::kOldRecordAtPipe:
                    ASSERT_TRUE(recordThere);
                    EXPECT_TRUE(S_ISFIFO(st.st_mode));
                    break;
                case Left::kPipeAside:
                case Left::kOldRecordAside:
                    EXPECT_FALSE(recordThere);
                    break;
            }
            if (aside) {
                ASSERT_EQ(lstat(kept.c_str(), &st), 0);
                if (c.left == Left::kPipeAside) {
                    EXPECT_TRUE(S_ISFIFO(st.st_mode));
                } else {
                    EXPECT_EQ(st.st_ino, old.st_ino) << "the very file, not a copy of it";
                    EXPECT_EQ(ReadFile(kept), "old record\n");
                }
            }
            // The image is never put in place; only the last case's pipe took its name.
            if (c.left == Left::kOldRecordAtPipe) {
                ASSERT_EQ(lstat(out.c_str(), &st), 0);
                EXPECT_TRUE(S_ISFIFO(st.st_mode));
            } else {
                EXPECT_EQ(ReadFile(out), "old image\n");
            }
        }
    }
}

// Two file systems under one overlay (a live session's root): each file
// there shows another device than its folder. Where statx cannot tell a
// mount point (kernels before 5.8), that is no mount point: a second run
// over OUTPUT, the record and the trace replaces them; a file bind-mounted
// at OUTPUT is still refused before the plug-in is loaded.
TEST(OldKernels, FilesOnAnOverlayAreReplacedAndAMountPointIsStillRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting an overlay needs root";
    const std::string base = FreshFolder("overlay");
    const std::string lower = base + "/lower", upper = base + "/upper", merged = base + "/merged";
    struct Mounts {
        std::vector<std::string> at;
        ~Mounts() {
            for (auto it = at.rbegin(); it != at.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
        }
    } mounts;
    for (const std::string& dir : {lower, upper, merged}) ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    for (const std::string& disk : {lower, upper}) {
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8m") != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
        mounts.at.push_back(disk);
    }
    ASSERT_EQ(mkdir((lower + "/l").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((upper + "/u").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((upper + "/w").c_str(), 0755), 0);
    // xino off, as it is by default: each file shows its own layer's device.
    const std::string layers = "lowerdir=" + lower + "/l,upperdir=" + upper + "/u,workdir=" + upper + "/w";
    if (mount("overlay", merged.c_str(), "overlay", 0, (layers + ",xino=off").c_str()) != 0 &&
        mount("overlay", merged.c_str(), "overlay", 0, layers.c_str()) != 0)
        GTEST_SKIP() << "no overlay can be mounted here: " << std::strerror(errno);
    mounts.at.push_back(merged);
    const std::string d = merged + "/", told = base + "/statx.told";
    const std::vector<std::string> env = {"LD_PRELOAD=" + PreloadOf(OLD_STATX), "STATX_TOLD=" + told};
    const std::string args =
        kCopy + " --record " + d + "run.json --trace " + d + "trace.jsonl " + SmallImage() + " " + d + "out.png";
    const Outcome first = RunHost(args, base, 30, env);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    struct stat file {}, folder {};
    ASSERT_EQ(lstat((d + "out.png").c_str(), &file), 0);
    ASSERT_EQ(stat(merged.c_str(), &folder), 0);
    ASSERT_NE(file.st_dev, folder.st_dev) << "this overlay shows no other device: it would try nothing";
    std::map<std::string, ino_t> before;
    for (const char* name : {"out.png", "run.json", "trace.jsonl"}) {
        struct stat st {};
        ASSERT_EQ(lstat((d + name).c_str(), &st), 0);
        before[name] = st.st_ino;
    }
    const Outcome second = RunHost(args, base, 30, env);
    EXPECT_EQ(second.exitCode, 0) << second.output;
    for (auto& [name, ino] : before) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(lstat((d + name).c_str(), &st), 0);
        EXPECT_NE(st.st_ino, ino) << "not replaced";
        ino = st.st_ino;
    }
    EXPECT_TRUE(DotFiles(merged).empty());
    EXPECT_FALSE(ReadFile(told).empty()) << "statx was never asked through the stand-in";

    // A file of the same overlay bind-mounted at OUTPUT.
    WriteFile(d + "held.png", "held\n");
    WriteFile(d + "bound.png", "under the mount\n");
    ASSERT_EQ(mount((d + "held.png").c_str(), (d + "bound.png").c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    mounts.at.push_back(d + "bound.png");
    const Outcome bound = RunHost(kCopy + " --record " + d + "run.json " + SmallImage() + " " + d + "bound.png", base,
                                  30, env);
    EXPECT_EQ(bound.exitCode, 2) << bound.output;
    EXPECT_EQ(bound.output, "filterhost: cannot write " + d +
                                "bound.png: something is mounted on it (a mount point cannot be replaced); give "
                                "another name; see --help\n");
    EXPECT_EQ(ReadFile(d + "bound.png"), "held\n");
    struct stat st {};
    ASSERT_EQ(lstat((d + "run.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before["run.json"]) << "the record was written all the same";
}

}  // namespace
