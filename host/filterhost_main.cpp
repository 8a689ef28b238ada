// filterhost: runs a filter plug-in over an image file, as a paint program would.
#include <dirent.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/core/image.h"
#include "host/core/image_source.h"
#include "host/core/progress.h"
#include "platform/files/kernel_proc.h"
#include "platform/files/regular_file.h"

namespace {

const char kUsage[] =
    "usage: filterhost --plugin NAME|PATH [options] INPUT OUTPUT\n"
    "\n"
    "Runs a filter plug-in over INPUT (PNG, TIFF or JPEG; grey or RGB, with or\n"
    "without alpha; 8 or 16-bit, or 32-bit float (TIFF)) and writes OUTPUT (.png\n"
    "or .tif).\n"
    "Nothing is written when the filter fails or is cancelled. OUTPUT's folder\n"
    "must exist and be writable; it is checked before the plug-in is loaded.\n"
    "OUTPUT, --record and --trace are written to a new name or over a regular\n"
    "file you may replace only, and no file is given twice where one of the two\n"
    "is written.\n"
    "Exit status: 0 done, 1 the run failed or was cancelled, 2 a bad command line\n"
    "or OUTPUT.\n"
    "\n"
    "  --plugin NAME|PATH   a product name (a word without '/', looked up only in\n"
    "                       plugins/ beside filterhost), or the path of a .plugin\n"
    "                       bundle folder or the .so inside it (./NAME.plugin)\n"
    "  --mask FILE          selection mask image of the input's size\n"
    "                       (non-zero = selected)\n"
    "  --dialog             ask for the plug-in's dialog (calls Parameters first);\n"
    "                       headless and without --ui-script it answers OK at once\n"
    "  --ui-script FILE     the dialog's user actions, one a line (see README);\n"
    "                       with --dialog\n"
    "  --screenshots DIR    write the dialog's windows as PNG into DIR at each\n"
    "                       'shot' of the script and when a window closes;\n"
    "                       with --dialog\n"
    "  --display            show the plug-in's windows on the X display (the default\n"
    "                       when DISPLAY is set and no --ui-script is given);\n"
    "                       not with --headless\n"
    "  --headless           show no windows: alerts print their text and take their\n"
    "                       default answer\n"
    "  --about              call About alone and exit; takes no INPUT or OUTPUT\n"
    "  --image-mode N       present the image as mode N: its own mode or 7\n"
    "                       (multichannel)\n"
    "  --descriptor FILE    hand these scripting parameters (JSON, as --record\n"
    "                       writes) to the plug-in: replays a recorded run\n"
    "  --record FILE        write the scripting parameters recorded at Finish (JSON)\n"
    "  --play OPTION        the play option: display, dont-display or silent\n"
    "                       (default: display with --dialog, else dont-display)\n"
    "  --host-sig XXXX      the host's four-character signature (default FLTH); the\n"
    "                       plug-ins never read scripting parameters on PSP8 or\n"
    "                       PSP9, so --descriptor and --play are refused with them\n"
    "  --no-advance-state   offer no advanceState callback\n"
    "  --no-display-pixels  offer no displayPixels callback\n"
    "  --no-sampling        offer no proxy sampling\n"
    "  --no-buffer-suite    offer no buffer suite\n"
    "  --no-handle-suite    offer no handle suite\n"
    "  --no-descriptor-suite offer no scripting descriptor suite\n"
    "  --fail-buffer N      refuse the N-th buffer allocation\n"
    "  --fail-advance N     answer an error to the N-th advanceState call\n"
    "  --abort-at ROW       answer stop to abort polls once ROW of the selection\n"
    "                       is reached\n"
    "  --row-padding BYTES  pad every delivered row by BYTES, 0 to 4096\n"
    "  --husk               call the plug-in's second entry\n"
    "  --trace FILE         write every call and callback as JSON lines\n"
    "  --version            show filterhost's version (a plug-in's: --about)\n"
    "  --help               show this text\n"
    "\n"
    "Ctrl-C (or SIGTERM, SIGHUP) at any moment stops the run; nothing is written\n"
    "then.\n";

// Follows an absolute name link by link, as realpath does, into the file it
// names; false, with why, where it cannot be followed or where a step leads
// into /proc, which is asked only when /proc is not the kernel's or did not
// answer (/dev/fd/N, the name of a program started from a descriptor, leads
// to /proc/self/fd/N).
bool FollowAvoidingProc(const std::string& name, std::string* real, std::string* why) {
    std::vector<std::string> done;  // the folders followed so far, none a link
    std::vector<std::string> todo;  // the names still to follow, last first
    auto push = [&todo](const std::string& path) {
        std::vector<std::string> parts;
        for (size_t at = 0; at <= path.size();) {
            const size_t slash = std::min(path.find('/', at), path.size());
            parts.push_back(path.substr(at, slash - at));
            at = slash + 1;
        }
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
    };
    push(name);
    int links = 0;
    while (!todo.empty()) {
        const std::string part = todo.back();
        todo.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!done.empty()) done.pop_back();
            continue;
        }
        done.push_back(part);
        if (done.size() == 1 && part == "proc") {
            *why = "leads into /proc";
            return false;
        }
        std::string path;
        for (const std::string& d : done) path += "/" + d;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            *why = std::string("cannot be followed (") + std::strerror(errno) + ")";
            return false;
        }
        if (!S_ISLNK(st.st_mode)) continue;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0 || ++links > 40) {
            *why = std::string("cannot be followed (") + std::strerror(n <= 0 ? errno : ELOOP) + ")";
            return false;
        }
        target[n] = 0;
        done.pop_back();
        if (target[0] == '/') done.clear();
        push(target);
    }
    real->clear();
    for (const std::string& d : done) *real += "/" + d;
    return true;
}

// The folder of a file's absolute path: "/" for a file in the root.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder this program was started from, where its products are
// installed; empty, with why, when it cannot be learnt. Never a guess: a
// name looked up in the current folder, or read from a /proc that is not the
// kernel's, would load whatever another user placed there.
std::string OwnFolder(std::string* why) {
    std::string noProc;
    if (const int proc = OpenKernelProc(&noProc); proc >= 0) {
        char buf[PATH_MAX];
        const ssize_t n = readlinkat(proc, "self/exe", buf, sizeof buf - 1);
        const int err = errno;
        close(proc);
        if (n > 0) {
            buf[n] = 0;
            return FolderOf(buf);
        }
        noProc = std::string("/proc/self/exe cannot be read (") + std::strerror(err) + ")";
    }
    // Else the name the kernel started this program by, when it is absolute:
    // whoever may change a folder or link on its way chose, or may replace,
    // the filterhost that was started. A relative one means another file
    // once the current folder's path has changed, which the owner of any
    // folder above it can do at any moment.
    const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (!started || !*started) {
        *why = noProc + " and the kernel gave no name it was started by";
        return {};
    }
    const std::string said = noProc + " and the name it was started by, " + started + ", ";
    if (started[0] != '/') {
        *why = said + "is relative (the current folder may have moved since)";
        return {};
    }
    std::string real, whyNot;
    if (!FollowAvoidingProc(started, &real, &whyNot)) {
        *why = said + whyNot;
        return {};
    }
    return FolderOf(real);
}

bool ParseInt(const char* s, int32_t* out) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!s[0] || *end || v < INT32_MIN || v > INT32_MAX) return false;
    *out = int32_t(v);
    return true;
}

// Enough to catch any plug-in that assumes packed rows; more would only
// multiply the buffers (rows are padded in every delivered rectangle).
constexpr int32_t kMaxRowPadding = 4096;

int Fail(const std::string& msg) {
    std::fprintf(stderr, "filterhost: %s\n", msg.c_str());
    return 1;
}

// A command line that cannot be run: one line, and where to read more.
int Usage(const std::string& msg) {
    std::fprintf(stderr, "filterhost: %s; see --help\n", msg.c_str());
    return 2;
}

// The products installed in pluginDir: the NAME of each NAME.plugin/NAME.so.
std::string ProductsIn(const std::string& pluginDir) {
    DIR* d = opendir(pluginDir.c_str());
    if (!d) return std::string("none (it cannot be listed: ") + std::strerror(errno) + ")";
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        std::string n = e->d_name;
        const std::string suffix = ".plugin";
        if (n.size() <= suffix.size() || n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        n.resize(n.size() - suffix.size());
        struct stat st {};
        const std::string so = pluginDir + "/" + n + ".plugin/" + n + ".so";
        if (stat(so.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    return list.empty() ? "none" : list;
}

// A word without a slash is a product name, whatever the current folder
// holds: a path there is given as ./NAME, as a shell takes a command.
bool IsProductName(const std::string& nameOrPath) { return nameOrPath.find('/') == std::string::npos; }

// A failed run writes nothing, and says so once.
std::string NothingWritten(const std::string& why) {
    for (const std::string said : {"nothing written", "nothing else written"})
        if (why.ends_with(said)) return why;
    return why + "; nothing written";
}

}  // namespace

namespace {

// Ctrl-C, SIGTERM or SIGHUP at any moment of the run: nothing is written.
bool Interrupted(std::initializer_list<std::string> temps = {}) {
    if (!fh::InterruptRequested()) return false;
    for (const std::string& t : temps)
        if (!t.empty()) fh::DiscardStaged(t);
    return true;
}
constexpr char kInterrupted[] = "interrupted; nothing written";

bool Cancelled(fh::FilterHost& host) { return host.progress() && host.progress()->Cancelled(); }

// The output written aside, its progress shown as the filter's was; Cancel
// in the window or a signal stops it between strips.
fh::IoStatus StageWithProgress(fh::FilterHost& host, const std::string& path, const fh::Image& img,
                               std::string* temp) {
    fh::RunProgress* progress = host.progress();
    auto writing = [&](int32_t rows, int32_t height) {
        if (!progress) return true;
        progress->Report(fh::RunProgress::kWriting, rows, height);
        return !progress->Cancelled();
    };
    fh::IoStatus st = fh::StageImage(path, img, temp, writing);
    if (progress) progress->End(fh::RunProgress::kWriting, bool(st));
    return st;
}

int Main(int argc, char** argv) {
    // From the start, so that a signal while the image is decoded, or after
    // the filter's last row, still means that nothing is written.
    fh::InstallInterruptHandler();
    fh::HostOptions opt;
    opt.progressBar = isatty(STDERR_FILENO);
    std::string plugin, maskPath, descriptorPath, recordPath, hostSigText;
    bool about = false;
    int realWindows = -1;  // 1 --display, 0 --headless, -1 not said
    bool displayAndHeadless = false;
    std::vector<std::string> positional;
    // Called bare: how to call it.
    if (argc <= 1) return Usage("run it as filterhost --plugin NAME|PATH [options] INPUT OUTPUT");

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&](const char* what) -> const char* {
            if (i + 1 >= argc) std::exit(Usage(a + " needs " + what));
            return argv[++i];
        };
        // A name: an option in its place means the value was left out, and
        // taking the option as a file's name would write a file so named.
        auto nextName = [&](const char* what) -> const char* {
            const char* v = next(what);
            if (v[0] == '-' && v[1] == '-')
                std::exit(Usage(a + " takes " + what + ", not the option " + v + " (a file of that name: ./" + v +
                                ")"));
            return v;
        };
        // A number within lo … hi, or a message and exit.
        auto nextInt = [&](const char* what, int32_t lo, int32_t hi) {
            int32_t v = 0;
            const char* s = next(what);
            if (!ParseInt(s, &v) || v < lo || v > hi) {
                std::exit(Usage(a + " takes " + what + " from " + std::to_string(lo) + " to " + std::to_string(hi) +
                                ", not '" + std::string(s).substr(0, 40) + "'"));
            }
            return v;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("filterhost %s\n", GIMBALUX_VERSION);  // a plug-in's own: its About
            return 0;
        } else if (a == "--plugin") {
            plugin = nextName("a name or path");
        } else if (a == "--mask") {
            maskPath = nextName("a file");
        } else if (a == "--dialog") {
            opt.callParameters = true;
        } else if (a == "--display" || a == "--headless") {
            const int said = a == "--display";
            displayAndHeadless = displayAndHeadless || realWindows == 1 - said;
            realWindows = said;
        } else if (a == "--ui-script") {
            opt.uiScript = nextName("a file");
        } else if (a == "--screenshots") {
            opt.screenshotDir = nextName("a folder");
        } else if (a == "--about") {
            about = true;
        } else if (a == "--image-mode") {
            opt.imageModeOverride = int16_t(nextInt("a mode number", 0, 32767));
        } else if (a == "--descriptor") {
            descriptorPath = nextName("a file");
        } else if (a == "--record") {
            recordPath = nextName("a file");
        } else if (a == "--play") {
            const std::string play = next("display, dont-display or silent");
            if (play == "display") {
                opt.playInfo = plugInDialogDisplay;
            } else if (play == "dont-display") {
                opt.playInfo = plugInDialogDontDisplay;
            } else if (play == "silent") {
                opt.playInfo = plugInDialogSilent;
            } else {
                return Usage("--play takes display, dont-display or silent, not '" + play + "'");
            }
        } else if (a == "--host-sig") {
            const std::string sig = next("four characters");
            if (sig.size() != 4) return Usage("--host-sig takes exactly four characters");
            hostSigText = sig;
            opt.hostSig = (OSType(uint8_t(sig[0])) << 24) | (OSType(uint8_t(sig[1])) << 16) |
                          (OSType(uint8_t(sig[2])) << 8) | OSType(uint8_t(sig[3]));
        } else if (a == "--no-advance-state") {
            opt.advanceState = false;
        } else if (a == "--no-display-pixels") {
            opt.displayPixels = false;
        } else if (a == "--no-sampling") {
            opt.sampling = false;
        } else if (a == "--no-buffer-suite") {
            opt.bufferSuite = false;
        } else if (a == "--no-handle-suite") {
            opt.handleSuite = false;
        } else if (a == "--no-descriptor-suite") {
            opt.descriptorSuite = false;
        } else if (a == "--fail-buffer") {
            opt.failBufferAt = nextInt("a count", 0, INT32_MAX);
        } else if (a == "--fail-advance") {
            opt.failAdvanceAt = nextInt("a count", 0, INT32_MAX);
        } else if (a == "--abort-at") {
            opt.abortAtRow = nextInt("a row", 0, 32767);
        } else if (a == "--row-padding") {
            opt.rowPadding = nextInt("a byte count", 0, kMaxRowPadding);
        } else if (a == "--husk") {
            opt.useHuskEntry = true;
        } else if (a == "--trace") {
            opt.tracePath = nextName("a file");
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }

    if (plugin.empty()) return Usage("--plugin is required");
    if (about && !positional.empty()) return Usage("--about calls About alone and takes no INPUT or OUTPUT");
    if (!about && positional.size() != 2) return Usage("give an input and an output file");
    if (!opt.descriptorSuite && (!descriptorPath.empty() || !recordPath.empty() || opt.playInfo >= 0)) {
        return Usage("--descriptor, --record and --play need the descriptor suite (drop --no-descriptor-suite)");
    }
    // Options that would do nothing are a mistake to be told of.
    if ((opt.hostSig == FourCC("PSP8") || opt.hostSig == FourCC("PSP9")) &&
        (!descriptorPath.empty() || opt.playInfo >= 0))
        return Usage("--descriptor and --play would do nothing: the plug-ins never read scripting parameters on "
                     "host " + hostSigText + "; drop them or give another --host-sig");
    if (!opt.callParameters && (!opt.uiScript.empty() || !opt.screenshotDir.empty()))
        return Usage("--ui-script and --screenshots act on the dialog; add --dialog");
    if (displayAndHeadless) return Usage("--display and --headless contradict each other; give one");
    // A product name means the one installed beside this program, and only
    // that; it is found, or refused, before any work.
    std::string pluginDir;
    if (IsProductName(plugin)) {
        std::string why;
        const std::string own = OwnFolder(&why);
        if (own.empty())
            return Usage("--plugin " + plugin + ": the folder filterhost is in, where its products are, cannot be "
                         "learnt: " + why + "; give the bundle's path, or start filterhost by its absolute path");
        pluginDir = own + "/plugins";
        const std::string so = pluginDir + "/" + plugin + ".plugin/" + plugin + ".so";
        struct stat st {};
        if (stat(so.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            const bool here = lstat(plugin.c_str(), &st) == 0;
            return Usage("no plug-in named '" + plugin + "' in " + pluginDir + ", beside filterhost; the products "
                         "there: " + ProductsIn(pluginDir) +
                         (here ? "; to load the one in the current folder, give ./" + plugin : ""));
        }
    }
    {
        // No file is both read and written, nor written twice: the run would
        // destroy what it reads, or keep only one of two files.
        struct Named {
            const char* role;
            std::string path;
            bool written;
        };
        const Named names[] = {
            {"INPUT", positional.size() > 0 ? positional[0] : "", false},
            {"OUTPUT", positional.size() > 1 ? positional[1] : "", true},
            {"--mask", maskPath, false},
            {"--descriptor", descriptorPath, false},
            {"--ui-script", opt.uiScript, false},
            {"--record", recordPath, true},
            {"--trace", opt.tracePath, true},
        };
        std::vector<std::string> ids;
        for (const Named& n : names) ids.push_back(n.path.empty() || about ? "" : FileIdentity(n.path));
        for (size_t j = 0; j < ids.size(); ++j)
            for (size_t k = 0; k < j; ++k)
                if (!ids[j].empty() && ids[j] == ids[k] && (names[j].written || names[k].written))
                    return Usage(std::string(names[k].role) + " and " + names[j].role + " are the same file (" +
                                 names[j].path + "); give each a name of its own");
    }
    if (!opt.uiScript.empty()) {
        // Only a regular file; a pipe or a device is refused, never waited on.
        std::string why;
        const int fd = OpenRegularFile(opt.uiScript, O_RDONLY, 0, &why);
        if (fd < 0) return Fail(NothingWritten("the ui script " + opt.uiScript + " cannot be read: " + why));
        close(fd);
    }
    if (!opt.screenshotDir.empty()) {
        struct stat st {};
        if (stat(opt.screenshotDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return Usage("--screenshots takes an existing folder, not " + opt.screenshotDir);
        // Links on the way are followed as OUTPUT's are: one planted in a
        // shared folder does not lead the shots into someone else's.
        if (auto st = fh::ResolveOutputName(opt.screenshotDir, &opt.screenshotDir); !st) return Usage(st.message);
        if (access(opt.screenshotDir.c_str(), W_OK | X_OK) != 0)
            return Usage("--screenshots: the folder " + opt.screenshotDir + " cannot be written (" +
                         std::strerror(errno) + ")");
        // Nor would a shot's private file ever leave it.
        if (const std::string why = WhyNamesCannotChange(opt.screenshotDir); !why.empty())
            return Usage("--screenshots: " + why);
    }
    if (!descriptorPath.empty()) {
        fh::Descriptor d;
        std::string why;
        if (!fh::ReadDescriptorFile(descriptorPath, &d, &why)) return Fail(NothingWritten(why));
        opt.descriptor = std::move(d);
    }

    // The plug-in's window toolkit learns the choice from its environment.
    const char* display = std::getenv("DISPLAY");
    const bool haveDisplay = display && *display;
    const bool scripted = !opt.uiScript.empty();
    if (realWindows == 1 && !haveDisplay) return Fail(NothingWritten("--display needs an X display, and DISPLAY is not set"));
    if (realWindows < 0) realWindows = haveDisplay && !scripted;
    setenv("GIMBALUX_UI", realWindows ? "x11" : "headless", 1);
    // A run on a display shows its progress there too.
    opt.progressWindow = realWindows == 1;

    // Everything that can be checked before the plug-in runs is: a user who
    // tuned a dialog must not learn only then that OUTPUT cannot be written.
    std::unique_ptr<fh::ImageSource> src;
    fh::Image mask, out;
    std::string outPath;
    if (!about) {
        const std::string& inPath = positional[0];
        outPath = positional[1];
        // Each is written over nothing or a regular file only; a link is
        // written through to the file it names.
        for (const fh::IoStatus& st :
             {fh::CheckOutputPath(outPath, &outPath),
              recordPath.empty() ? fh::IoStatus{} : fh::CheckOutputFolder(recordPath, &recordPath),
              opt.tracePath.empty() ? fh::IoStatus{} : fh::CheckOutputFolder(opt.tracePath, &opt.tracePath)}) {
            if (!st) return Usage(st.message);
        }
        // A PNG goes on decoding while the filter starts on its first rows.
        if (auto st = fh::OpenImage(inPath, &src); !st)
            return Fail(NothingWritten(st.message));
        else if (!st.warning.empty())
            std::fprintf(stderr, "filterhost: warning: %s\n", st.warning.c_str());
        if (!maskPath.empty()) {
            if (auto st = fh::ReadMask(maskPath, mask); !st) return Fail(NothingWritten(st.message));
        }
        std::string ext = outPath.size() >= 4 ? outPath.substr(outPath.size() - 4) : "";
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (src->image().depth == 32 && ext == ".png")
            return Usage("a 32-bit float image can only be written as TIFF (.tif)");
        if (const std::string why = fh::ImageModeRefusal(src->image(), opt.imageModeOverride); !why.empty())
            return Usage("--image-mode " + std::to_string(opt.imageModeOverride) + ": " + why);
    }

    std::string error;
    auto p = fh::Plugin::Load(plugin, pluginDir, &error);
    if (!p) {
        // A path that names nothing is a bad command line; a file that is no
        // plug-in is a failed run.
        struct stat st {};
        if (!IsProductName(plugin) && stat(plugin.c_str(), &st) != 0) return Usage(error);
        return Fail(NothingWritten(error));
    }

    if (!about) opt.keptFiles = {positional[0], outPath, maskPath, descriptorPath, opt.uiScript, recordPath, opt.tracePath};
    fh::FilterHost host(opt);
    if (about) {
        host.About(*p);
        return 0;
    }

    if (Interrupted()) return Fail(kInterrupted);
    fh::RunResult rr = host.Run(*p, *src, maskPath.empty() ? nullptr : &mask, out);
    if (rr.liveBuffers || rr.liveHandles) {
        std::fprintf(stderr, "filterhost: the plug-in left %d buffers and %d handles behind\n", rr.liveBuffers,
                     rr.liveHandles);
    }
    if (Interrupted()) return Fail(kInterrupted);
    if (!rr.ok) {
        if (!rr.message.empty()) return Fail(NothingWritten(rr.message));
        if (rr.result == -128) return Fail("the filter was cancelled; nothing written");
        if (rr.result == 1) return Fail("the filter stopped; nothing written");
        if (rr.result == memFullErr) return Fail("the filter ran out of memory (result -108); nothing written");
        // The products' own code for work pyramids they could not allocate.
        if (rr.result == 999) return Fail("the filter could not allocate its work memory (result 999); nothing written");
        return Fail("the filter failed with result " + std::to_string(rr.result) + "; nothing written");
    }
    // Both files or neither: each is written aside first, then both are
    // renamed into place, the record before the image; should the image's
    // rename fail, the record that was there before comes back. The old
    // record waits under the new one's private name, where the kernel lets
    // this user remove it whenever it let the new one take its place.
    std::string imageTemp, recordTemp;
    if (!recordPath.empty() && !host.recorded())
        return Fail("the plug-in recorded no scripting parameters; nothing written");
    if (auto st = StageWithProgress(host, outPath, out, &imageTemp); !st) {
        if (Interrupted()) return Fail(kInterrupted);
        if (Cancelled(host)) return Fail("the writing was cancelled; nothing written");
        return Fail(st.message + "; nothing written");
    }
    if (!recordPath.empty()) {
        std::string why;
        if (!fh::StageDescriptorFile(recordPath, *host.recorded(), &recordTemp, &why)) {
            fh::DiscardStaged(imageTemp);
            return Fail(why + "; nothing written");
        }
        if (Interrupted({imageTemp, recordTemp})) return Fail(kInterrupted);
        if (auto st = fh::CommitStagedKeepingOld(recordTemp, recordPath); !st) {
            fh::DiscardStaged(imageTemp);
            return Fail(st.message + "; nothing written");
        }
    }
    // What the run failed with, and whether the old record is back.
    auto failTakingRecordBack = [&](const std::string& why) {
        if (recordPath.empty()) return Fail(why + "; nothing written");
        if (auto st = fh::UndoCommit(recordTemp, recordPath); !st) return Fail(why + "; and " + st.message);
        return Fail(why + "; nothing written");
    };
    if (Interrupted({imageTemp})) return failTakingRecordBack("interrupted");
    if (auto st = fh::CommitStaged(imageTemp, outPath); !st) return failTakingRecordBack(st.message);
    if (!recordPath.empty()) fh::DiscardStaged(recordTemp);
    return (rr.liveBuffers || rr.liveHandles) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing thrown ends the host with an abort: it is told, and the run
    // fails as any other failure does, with nothing written.
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        return Fail("not enough memory; nothing written");
    } catch (const std::exception& e) {
        return Fail(std::string(e.what()) + "; nothing written");
    } catch (...) {
        return Fail("an unknown failure; nothing written");
    }
}
