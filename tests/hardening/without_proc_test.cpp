// filterhost where /proc is not the kernel's (a bare chroot, a minimal
// sandbox, a tmpfs other users can write): a product name still means the
// plug-in installed beside filterhost, and never one that another user
// placed, and a run given a bundle's path still replaces its files. /proc is
// hidden by a tmpfs in a mount namespace of the run's own, which needs root.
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

// What is at /proc for a run: the kernel's, or an empty tmpfs (shell
// commands, each followed by &&).
const std::string kKernelsProc;
const std::string kEmptyProc = "mount -t tmpfs -o size=16k none /proc && ";

// A tmpfs at /proc that anyone may write, where another user made
// self/exe and self/fd/N links to `evil`, and self/fdinfo/N files that give
// every descriptor a mount of its own.
std::string PlantedProc(const std::string& evil) {
    return "mount -t tmpfs -o size=256k,mode=1777 none /proc && mkdir -p /proc/self/fd /proc/self/fdinfo && ln -s " +
           Quote(evil) + " /proc/self/exe && for n in $(seq 0 63); do ln -s " + Quote(evil) +
           " /proc/self/fd/$n && printf 'pos:\\t0\\nflags:\\t02\\nmnt_id:\\t%d\\n' $((n + 100)) > /proc/self/fdinfo/$n "
           "|| exit 9; done && ";
}

// How a run is set up in its namespace: what is at /proc, how filterhost is
// started and by what name, and what is mounted first (shell commands, each
// followed by &&).
struct Setting {
    std::string proc;
    Start start;
    std::string program;
    std::string mounts;
};
Setting With(const std::string& proc, Start start = Start::kByPath, const std::string& program = FILTERHOST_EXE,
             const std::string& mounts = {}) {
    return Setting{proc, start, program, mounts};
}

// Runs filterhost with `words` as its arguments and `env`'s NAME=value
// entries, in `folder`, in a mount namespace of its own set up as `how`
// says.
Outcome RunInNamespace(const std::vector<std::string>& words, const std::string& folder,
                       const std::vector<std::string>& env, const Setting& how = With(kEmptyProc)) {
    std::string command = "exec env";
    for (const std::string& e : env) command += " " + Quote(e);
    command += " timeout -s KILL 30";
    // Python's os.execve of a descriptor is fexecve: the kernel then hands
    // the program only /dev/fd/N as the name it was started by.
    if (how.start == Start::kFromDescriptor)
        command += " python3 -c " +
                   Quote("import os, sys; os.execve(os.open(sys.argv[1], os.O_RDONLY), sys.argv[1:], os.environ)");
    command += " " + Quote(how.program);
    for (const std::string& w : words) command += " " + Quote(w);
    const std::string script = how.mounts + how.proc + command;
    Outcome o;
    o.exitCode =
        ExitUnlessKilled(testsupport::RunCommand(testsupport::FontconfigLeakSuppression() + "cd " + Quote(folder) +
                                                     " && unshare --mount --propagation private sh -c " + Quote(script),
                                                 &o.output));
    return o;
}

// Why /proc cannot be hidden from a run here; empty when it can.
std::string WhyProcCannotBeHidden() {
    if (geteuid() != 0) return "hiding /proc needs root (a mount namespace of its own)";
    std::string said;
    if (testsupport::RunCommand("unshare --mount --propagation private sh -c 'mount -t tmpfs -o size=16k none /proc && "
                                "test ! -e /proc/self'",
                                &said) != 0)
        return "no mount namespace with /proc hidden can be made here: " + said;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's runtime reads its options from /proc/self/environ and
    // stops the process's threads through /proc at exit for its leak check.
    if (testsupport::RunCommand(
            "unshare --mount --propagation private sh -c 'mount -t tmpfs -o size=16k none /proc && exec " +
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

// Where a product name cannot be followed, the one line that says why, and
// what to give instead.
std::string Refusal(const std::string& why) {
    return "filterhost: --plugin Dapplix: the folder filterhost is in, where its products are, cannot be learnt: " +
           why + "; give the bundle's path, or start filterhost by its absolute path; see --help\n";
}

// The line, with the descriptor's number (which the test does not choose)
// taken as N.
std::string WithDescriptorAsN(std::string said) {
    const size_t at = said.find("/dev/fd/");
    if (at == std::string::npos) return said;
    const size_t from = at + 8, to = said.find_first_not_of("0123456789", from);
    return said.replace(from, to - from, "N");
}

// A run that took the real Dapplix: exit 0, nothing said, the image written.
void ExpectTheRealPlugin(const Outcome& o, const std::string& out) {
    EXPECT_EQ(o.exitCode, 0) << o.output;
    EXPECT_EQ(o.output, "");
    fh::Image img;
    ASSERT_TRUE(fh::ReadImage(out, img)) << "no image written";
    EXPECT_EQ(img.width, 40);
    EXPECT_EQ(img.height, 32);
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
        Setting how;
        std::string refusal;  // the line of a run that exits 2; empty for one that runs
    };
    const Case cases[] = {
        {"without /proc, started by its path", With(kEmptyProc), ""},
        {"with /proc", With(kKernelsProc), ""},
        {"with /proc, started from a descriptor", With(kKernelsProc, Start::kFromDescriptor), ""},
        {"without /proc, started from a descriptor", With(kEmptyProc, Start::kFromDescriptor),
         Refusal("/proc is not the kernel's procfs and the name it was started by, /dev/fd/N, leads into /proc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = d + "/out.png";
        std::filesystem::remove(out);
        const Outcome o = RunInNamespace({"--plugin", "Dapplix", image, out}, d, env, c.how);
        EXPECT_FALSE(Exists(mark)) << "the planted library ran";
        if (c.refusal.empty()) {
            ExpectTheRealPlugin(o, out);
        } else {
            EXPECT_EQ(o.exitCode, 2);
            EXPECT_EQ(WithDescriptorAsN(o.output), c.refusal);
            EXPECT_FALSE(Exists(out));
        }
    }

    // The bundle's path where the name failed: the real plug-in runs.
    const Outcome byPath =
        RunInNamespace({"--plugin", std::string(GIMBALUX_BINARY_DIR) + "/plugins/Dapplix.plugin", image, d + "/p.png"},
                       d, env, With(kEmptyProc, Start::kFromDescriptor));
    EXPECT_EQ(byPath.exitCode, 0) << byPath.output;
    EXPECT_TRUE(IsRegular(d + "/p.png"));
    EXPECT_FALSE(Exists(mark));

    // A name that finds no product says where it looked, and how to give
    // the one in the current folder.
    const Outcome misspelt =
        RunInNamespace({"--plugin", "Dapplix.plugin", image, d + "/m.png"}, d + "/plugins", env, With(kKernelsProc));
    EXPECT_EQ(misspelt.exitCode, 2);
    EXPECT_EQ(misspelt.output,
              "filterhost: no plug-in named 'Dapplix.plugin' in " + std::string(GIMBALUX_BINARY_DIR) +
                  "/plugins, beside filterhost; the products there: Dapplix, Kestrune, Rolvane, Velmora; to load the "
                  "one in the current folder, give ./Dapplix.plugin; see --help\n");

    // Given as a path, the planted library is loaded: the mark shows it, so
    // the runs above would have shown it too.
    const Outcome planted = RunInNamespace({"--plugin", "./Dapplix", image, d + "/q.png"}, d, env);
    EXPECT_EQ(planted.exitCode, 1);
    EXPECT_EQ(planted.output,
              "filterhost: not a plug-in: ./Dapplix/Dapplix.so has no PluginMain entry; nothing written\n");
    EXPECT_EQ(ReadFile(mark), "planted code ran\n");
}

// A /proc that is not procfs may hold what anyone put there: another user's
// self/exe, or self/fd/N that /dev/fd/N (a start from a descriptor) leads
// to, names a filterhost of theirs beside their own plug-ins. Neither is
// followed: started by its absolute name, the real plug-in runs; from a
// descriptor, the name is refused.
TEST(WithoutProc, AProductNameNeverFollowsAProcThatIsNotTheKernels) {
    if (const std::string why = WhyProcCannotBeHidden(); !why.empty()) GTEST_SKIP() << why;
    const std::string d = FreshFolder("planted-proc"), evil = d + "/evil";
    Plant(PLANTED_PLUGIN, evil + "/plugins/Dapplix.plugin/Dapplix.so");
    Plant(FILTERHOST_EXE, evil + "/filterhost");
    const std::string mark = d + "/planted.mark", image = SmallImage(), out = d + "/out.png";
    const std::vector<std::string> env = {"PLANTED_MARK=" + mark};

    // What a reader of that /proc is told: the planted filterhost.
    std::string said;
    EXPECT_EQ(testsupport::RunCommand(
                  "unshare --mount --propagation private sh -c " +
                      Quote(PlantedProc(evil + "/filterhost") + "readlink /proc/self/exe && readlink -f /dev/fd/3"),
                  &said),
              0);
    EXPECT_EQ(said, evil + "/filterhost\n" + evil + "/filterhost\n");

    const Outcome byPath =
        RunInNamespace({"--plugin", "Dapplix", image, out}, d, env, With(PlantedProc(evil + "/filterhost")));
    ExpectTheRealPlugin(byPath, out);
    EXPECT_FALSE(Exists(mark)) << "the planted library ran";

    std::filesystem::remove(out);
    const Outcome fromDescriptor = RunInNamespace({"--plugin", "Dapplix", image, out}, d, env,
                                                  With(PlantedProc(evil + "/filterhost"), Start::kFromDescriptor));
    EXPECT_EQ(fromDescriptor.exitCode, 2);
    EXPECT_EQ(WithDescriptorAsN(fromDescriptor.output),
              Refusal("/proc is not the kernel's procfs and the name it was started by, /dev/fd/N, leads into /proc"));
    EXPECT_FALSE(Exists(out));
    EXPECT_FALSE(Exists(mark)) << "the planted library ran";
}

// Without the kernel's /proc, a relative start name is never followed: the
// owner of a folder on its way may rename it once filterhost has started
// (the preloaded stand-in does, before main), and the same name then leads
// to a filterhost of theirs. Started by an absolute name, by way of the
// same folders, the real plug-in runs; with the kernel's /proc, so does a
// relative start.
TEST(WithoutProc, ARelativeStartNameIsNeverFollowed) {
    if (const std::string why = WhyProcCannotBeHidden(); !why.empty()) GTEST_SKIP() << why;
    // t/inst/filterhost is the real one; t/att is another user's, who moves
    // t/att/work, where the run starts, to t/att/x/y/work, so that
    // ../../inst leads to t/att/x/inst, where their plug-in waits.
    const std::string t = FreshFolder("relative-start"), work = t + "/att/work", moved = t + "/att/x/y/work";
    std::filesystem::create_directories(t + "/inst");
    std::filesystem::create_symlink(FILTERHOST_EXE, t + "/inst/filterhost");
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(t + "/att/x/y");
    Plant(FILTERHOST_EXE, t + "/att/x/inst/filterhost");
    Plant(PLANTED_PLUGIN, t + "/att/x/inst/plugins/Dapplix.plugin/Dapplix.so");
    const std::string mark = t + "/planted.mark", image = SmallImage(), out = t + "/out.png";
    const std::vector<std::string> env = {"PLANTED_MARK=" + mark, "LD_PRELOAD=" + PreloadOf(MOVE_FOLDER),
                                          "MOVE_FROM=" + work, "MOVE_TO=" + moved};
    auto withPath = [&env](const std::string& path) {
        std::vector<std::string> e = env;
        e.push_back("PATH=" + path);
        return e;
    };

    struct Case {
        const char* name;
        std::vector<std::string> env;
        Setting how;
        std::string refusal;  // the line of a run that exits 2; empty for one that runs
    };
    const Case cases[] = {
        {"without /proc, by a relative name", env, With(kEmptyProc, Start::kByPath, "../../inst/filterhost"),
         Refusal("/proc is not the kernel's procfs and the name it was started by, ../../inst/filterhost, is relative "
                 "(the current folder may have moved since)")},
        {"without /proc, through a relative PATH entry", withPath("../../inst:/usr/bin:/bin"),
         With(kEmptyProc, Start::kByPath, "filterhost"),
         Refusal("/proc is not the kernel's procfs and the name it was started by, ../../inst/filterhost, is relative "
                 "(the current folder may have moved since)")},
        {"without /proc, through an absolute PATH entry", withPath(t + "/inst:/usr/bin:/bin"),
         With(kEmptyProc, Start::kByPath, "filterhost"), ""},
        {"without /proc, by an absolute name", env, With(kEmptyProc, Start::kByPath, t + "/inst/filterhost"), ""},
        {"with /proc, by a relative name", env, With(kKernelsProc, Start::kByPath, "../../inst/filterhost"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(out);
        const Outcome o = RunInNamespace({"--plugin", "Dapplix", image, out}, work, c.env, c.how);
        EXPECT_TRUE(std::filesystem::is_directory(moved)) << "the folder was not moved";
        EXPECT_FALSE(Exists(mark)) << "the planted library ran";
        if (c.refusal.empty()) {
            ExpectTheRealPlugin(o, out);
        } else {
            EXPECT_EQ(o.exitCode, 2);
            EXPECT_EQ(o.output, c.refusal);
            EXPECT_FALSE(Exists(out));
        }
        std::filesystem::rename(moved, work);
    }
}

// Where neither statx (a kernel before 5.8) nor the kernel's /proc can tell
// a mount point, an ordinary file is not refused: two runs over the same
// OUTPUT, record and trace replace all three, though /proc is an empty
// tmpfs in the first and, in the second, one whose fdinfo files give each
// descriptor a mount of its own. A file mounted on one of them is then found
// only by the late rename, which fails with nothing written and the old
// record and image in place.
TEST(WithoutProc, ABundlePathReplacesItsFilesWhereNoMountPointCanBeTold) {
    if (const std::string why = WhyProcCannotBeHidden(); !why.empty()) GTEST_SKIP() << why;
    const std::string d = FreshFolder("no-proc-files"), told = d + ".told";
    const std::vector<std::string> env = {"LD_PRELOAD=" + PreloadOf(OLD_STATX), "STATX_TOLD=" + told};
    const std::vector<std::string> words = {"--plugin", TEST_COPY_PLUGIN, "--record",   "run.json",
                                            "--trace",  "trace.jsonl",    SmallImage(), "out.png"};
    std::map<std::string, ino_t> before;
    for (const std::string& proc : {kEmptyProc, PlantedProc(d + "/elsewhere")}) {
        SCOPED_TRACE(proc);
        const Outcome o = RunInNamespace(words, d, env, With(proc));
        ASSERT_EQ(o.exitCode, 0) << o.output;
        for (const char* name : {"out.png", "run.json", "trace.jsonl"}) {
            SCOPED_TRACE(name);
            struct stat st {};
            ASSERT_EQ(lstat((d + "/" + name).c_str(), &st), 0);
            ASSERT_TRUE(S_ISREG(st.st_mode));
            if (before.contains(name)) {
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
        const Outcome o = RunInNamespace(words, d, env, With(kEmptyProc, Start::kByPath, FILTERHOST_EXE, mount));
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.output,
                  "filterhost: cannot write " + std::string(bound) + ": Device or resource busy; nothing written\n");
        EXPECT_EQ(ReadFile(d + "/held"), "held\n");
        // A run gives the same bytes each time: only the inode tells that
        // OUTPUT was not replaced.
        for (const char* kept : {"out.png", "run.json"}) {
            SCOPED_TRACE(kept);
            struct stat st {};
            ASSERT_EQ(lstat((d + "/" + kept).c_str(), &st), 0);
            EXPECT_EQ(st.st_ino, before[kept]) << "replaced, or not back";
        }
        EXPECT_EQ(ReadFile(d + "/out.png"), oldImage);
        EXPECT_EQ(ReadFile(d + "/run.json"), oldRecord);
        EXPECT_TRUE(DotFiles(d).empty());
    }
}

}  // namespace
