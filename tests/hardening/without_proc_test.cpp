// filterhost where /proc is not mounted (a bare chroot, a minimal sandbox):
// a product name still means the plug-in installed beside filterhost and
// never one in the current folder, and a run given a bundle's path still
// replaces its files. /proc is hidden by an empty tmpfs in a mount namespace
// of the run's own, which needs root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "hardening/hardening_support.h"

namespace {

using namespace hardening;

// How filterhost is started: by its path, or by execveat of an open
// descriptor, as fexecve does.
enum class Start { kByPath, kFromDescriptor };

// Runs filterhost with `words` as its arguments and `env`'s NAME=value
// entries, in `folder`, in a mount namespace of its own where `mounts`
// (shell commands, each followed by &&) are made first and /proc is then
// hidden under an empty tmpfs unless `hideProc` is false.
Outcome RunInNamespace(const std::vector<std::string>& words, const std::string& folder,
                       const std::vector<std::string>& env, bool hideProc = true, Start start = Start::kByPath,
                       const std::string& mounts = {}) {
    std::string command = "exec env";
    for (const std::string& e : env) command += " " + Quote(e);
    command += " timeout -s KILL 30";
    // Python's os.execve of a descriptor is fexecve: the kernel then hands
    // the program only /dev/fd/N as the name it was started by.
    if (start == Start::kFromDescriptor)
        command += " python3 -c " +
                   Quote("import os, sys; os.execve(os.open(sys.argv[1], os.O_RDONLY), sys.argv[1:], os.environ)");
    command += " " + Quote(FILTERHOST_EXE);
    for (const std::string& w : words) command += " " + Quote(w);
    std::string script = mounts;
    if (hideProc) script += "mount -t tmpfs -o size=16k none /proc && ";
    script += command;
    Outcome o;
    o.exitCode = ExitUnlessKilled(testsupport::RunCommand(testsupport::FontconfigLeakSuppression() + "cd " +
                                                          Quote(folder) + " && unshare --mount --propagation private sh -c " +
                                                          Quote(script), &o.output));
    return o;
}

// Why /proc cannot be hidden from a run here; empty when it can.
std::string WhyProcCannotBeHidden() {
    if (geteuid() != 0) return "hiding /proc needs root (a mount namespace of its own)";
    std::string said;
    if (testsupport::RunCommand("unshare --mount --propagation private sh -c "
                                "'mount -t tmpfs -o size=16k none /proc && test ! -e /proc/self'",
                                &said) != 0)
        return "no mount namespace with /proc hidden can be made here: " + said;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime reads its options from /proc/self/environ and
    // stops the process's threads through /proc at exit for its leak check.
    if (testsupport::RunCommand("unshare --mount --propagation private sh -c "
                                "'mount -t tmpfs -o size=16k none /proc && exec " +
                                    std::string(FILTERHOST_EXE) + " --version'",
                                &said) != 0)
        return "this build's sanitizer runtime cannot run without /proc: " + said;
#endif
    return {};
}

void Plant(const std::string& library, const std::string& at) {
    std::filesystem::create_directories(std::filesystem::path(at).parent_path());
    std::filesystem::copy_file(library, at);
}

// A product name never loads a library planted in the current folder: not
// as plugins/NAME.plugin (where filterhost once looked when it could not
// learn its own folder), nor as a folder or file named NAME. Without /proc
// filterhost learns its folder from the name it was started by; where that
// cannot be followed either, the name is refused before any work.
TEST(WithoutProc, AProductNameNeverLoadsALibraryPlantedInTheCurrentFolder) {
    if (const std::string why = WhyProcCannotBeHidden(); !why.empty()) GTEST_SKIP() << why;
    const std::string d = FreshFolder("planted");
    Plant(PLANTED_PLUGIN, d + "/plugins/Dapplix.plugin/Dapplix.so");
    Plant(PLANTED_PLUGIN, d + "/Dapplix/Dapplix.so");
    const std::string mark = d + "/planted.mark", image = SmallImage();
    const std::vector<std::string> env = {"PLANTED_MARK=" + mark};

    struct Case {
        const char* name;
        bool hideProc;
        Start start;
        int status;
        std::string says;  // the whole output, or its start when it ends in "…"
    };
    const Case cases[] = {
        {"without /proc, started by its path", true, Start::kByPath, 0, ""},
        {"with /proc", false, Start::kByPath, 0, ""},
        {"with /proc, started from a descriptor", false, Start::kFromDescriptor, 0, ""},
        {"without /proc, started from a descriptor", true, Start::kFromDescriptor, 2,
         "filterhost: --plugin Dapplix: the folder filterhost is in, where its products are, cannot be learnt: "
         "/proc/self/exe cannot be read (No such file or directory) and the name it was started by, /dev/fd/…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = d + "/out.png";
        std::filesystem::remove(out);
        const Outcome o = RunInNamespace({"--plugin", "Dapplix", image, out}, d, env, c.hideProc, c.start);
        EXPECT_EQ(o.exitCode, c.status) << o.output;
        EXPECT_FALSE(Exists(mark)) << "the planted library ran";
        if (c.status == 0) {
            EXPECT_EQ(o.output, "");
            fh::Image img;
            ASSERT_TRUE(fh::ReadImage(out, img)) << "no image written";
            EXPECT_EQ(img.width, 40);
            EXPECT_EQ(img.height, 32);
        } else {
            const std::string start = c.says.substr(0, c.says.size() - std::string("…").size());
            EXPECT_EQ(o.output.substr(0, start.size()), start) << o.output;
            EXPECT_NE(o.output.find(", cannot be followed (No such file or directory); give the bundle's path "
                                    "instead; see --help\n"),
                      std::string::npos)
                << o.output;
            EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << o.output;
            EXPECT_FALSE(Exists(out));
        }
    }

    // The bundle's path where the name failed: the real plug-in runs.
    const Outcome byPath =
        RunInNamespace({"--plugin", std::string(GIMBALUX_BINARY_DIR) + "/plugins/Dapplix.plugin", image, d + "/p.png"},
                       d, env, true, Start::kFromDescriptor);
    EXPECT_EQ(byPath.exitCode, 0) << byPath.output;
    EXPECT_TRUE(IsRegular(d + "/p.png"));
    EXPECT_FALSE(Exists(mark));

    // A name that finds no product says where it looked, and how to give
    // the one in the current folder.
    const Outcome misspelt = RunInNamespace({"--plugin", "Dapplix.plugin", image, d + "/m.png"}, d + "/plugins",
                                            env, false);
    EXPECT_EQ(misspelt.exitCode, 2);
    EXPECT_EQ(misspelt.output, "filterhost: no plug-in named 'Dapplix.plugin' in " + std::string(GIMBALUX_BINARY_DIR) +
                                   "/plugins, beside filterhost; the products there: Dapplix, Kestrune, Rolvane, "
                                   "Velmora; to load the one in the current folder, give ./Dapplix.plugin; see "
                                   "--help\n");

    // Given as a path, the planted library is loaded: the mark shows it, so
    // the runs above would have shown it too.
    const Outcome planted = RunInNamespace({"--plugin", "./Dapplix", image, d + "/q.png"}, d, env);
    EXPECT_EQ(planted.exitCode, 1);
    EXPECT_EQ(planted.output, "filterhost: not a plug-in: ./Dapplix/Dapplix.so has no PluginMain entry; nothing written\n");
    EXPECT_EQ(ReadFile(mark), "planted code ran\n");
}

// Where neither statx (a kernel before 5.8) nor /proc can tell a mount
// point, an ordinary file is not refused: two runs over the same OUTPUT,
// record and trace replace all three. A file mounted on one of them is then
// found only by the late rename, which fails with nothing written and the
// old record in place.
TEST(WithoutProc, ABundlePathReplacesItsFilesWhereNoMountPointCanBeTold) {
    if (const std::string why = WhyProcCannotBeHidden(); !why.empty()) GTEST_SKIP() << why;
    const std::string d = FreshFolder("no-proc-files"), told = d + ".told";
    const std::vector<std::string> env = {"LD_PRELOAD=" + PreloadOf(OLD_STATX), "STATX_TOLD=" + told};
    const std::vector<std::string> words = {"--plugin", TEST_COPY_PLUGIN, "--record", "run.json", "--trace",
                                            "trace.jsonl", SmallImage(), "out.png"};
    std::map<std::string, ino_t> before;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const Outcome o = RunInNamespace(words, d, env);
        ASSERT_EQ(o.exitCode, 0) << o.output;
        for (const char* name : {"out.png", "run.json", "trace.jsonl"}) {
            SCOPED_TRACE(name);
            struct stat st {};
            ASSERT_EQ(lstat((d + "/" + name).c_str(), &st), 0);
            ASSERT_TRUE(S_ISREG(st.st_mode));
            if (run == 1) {
                EXPECT_NE(st.st_ino, before[name]) << "not replaced";
            }
            before[name] = st.st_ino;
        }
    }
    EXPECT_TRUE(DotFiles(d).empty());
    EXPECT_FALSE(ReadFile(told).empty()) << "statx was never asked through the stand-in";

    const std::string oldImage = ReadFile(d + "/out.png"), oldRecord = ReadFile(d + "/run.json");
    WriteFile(d + "/held", "held\n");
    for (const char* bound : {"trace.jsonl", "run.json", "out.png"}) {
        SCOPED_TRACE(bound);
        const std::string at = d + "/" + bound;
        const std::string mount = "mount --bind " + Quote(d + "/held") + " " + Quote(at) + " && ";
        const Outcome o = RunInNamespace(words, d, env, true, Start::kByPath, mount);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.output, "filterhost: cannot write " + std::string(bound) +
                                ": Device or resource busy; nothing written\n");
        EXPECT_EQ(ReadFile(d + "/held"), "held\n");
        EXPECT_EQ(ReadFile(d + "/out.png"), oldImage);
        struct stat st {};
        ASSERT_EQ(lstat((d + "/run.json").c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, before["run.json"]) << "the old record is not back";
        EXPECT_EQ(ReadFile(d + "/run.json"), oldRecord);
        EXPECT_TRUE(DotFiles(d).empty());
    }
}

}  // namespace
