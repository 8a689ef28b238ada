// The quit signals in a program that loads plug-ins, each with its own copy
// of the toolkit: in whatever order the program's windows and a plug-in's
// dialog open and close, once the plug-in is unloaded every handler of
// SIGINT, SIGTERM and SIGHUP lies in the program, and SIGTERM is then the
// run's interrupt rather than a jump into code that is gone.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/core/host.h"
#include "host/core/image.h"
#include "platform/ui/x11.h"
#include "tests/x11/x11_support.h"

namespace {

class QuitSignalsTest : public x11_test::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SuppressFontconfigLeaks();
    }
};

// The object file a handler's code lies in; "" when none holds it.
const void* ObjectOf(const struct sigaction& a) {
    const void* code = (a.sa_flags & SA_SIGINFO) ? reinterpret_cast<const void*>(a.sa_sigaction)
                                                 : reinterpret_cast<const void*>(a.sa_handler);
    Dl_info info{};
    return dladdr(code, &info) ? info.dli_fbase : nullptr;
}

// Every quit signal's handler in this program's own code: "" when so, else
// what is wrong.
std::string HandlersInTheProgram() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<const void*>(&fh::InstallInterruptHandler), &self)) return "no program";
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        if (ObjectOf(now) == self.dli_fbase) continue;
        Dl_info where{};
        const void* code = (now.sa_flags & SA_SIGINFO) ? reinterpret_cast<const void*>(now.sa_sigaction)
                                                       : reinterpret_cast<const void*>(now.sa_handler);
        return std::string("the handler of ") + strsignal(sig) + " is in " +
               (dladdr(code, &where) && where.dli_fname ? where.dli_fname : "no loaded code");
    }
    return "";
}

enum Order { kProgramWindowAroundTheDialog, kProgramWindowAfterTheDialog, kNoProgramWindow };

// One order, in a process of its own (the interrupt, once asked for, stays):
// 0 when every check held; what failed is said on stderr.
int RunOrder(Order order, const std::string& dir) {
    setenv("GIMBALUX_UI", "x11", 1);
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "TMPDIR"}) setenv(var, dir.c_str(), 1);
    fh::InstallInterruptHandler();
    fh::Image src, out;
    if (!fh::ReadImage(std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png", src)) return 2;
    std::string error;
    std::unique_ptr<fh::Plugin> plugin = fh::Plugin::Load(Dapplix_PLUGIN, "", &error);
    if (!plugin) return std::fprintf(stderr, "%s\n", error.c_str()), 2;
    // The program's own window, as filterhost's progress window or an alert.
    std::unique_ptr<UIX11FrontEnd> own;
    if (order == kProgramWindowAroundTheDialog) own = std::make_unique<UIX11FrontEnd>(nullptr);
    // Its person: OK by Return once the dialog is up.
    std::thread person([] {
        for (int i = 0; i < 600; ++i) {
            if (!x11_test::Output("xdotool search --onlyvisible --name '^Dapplix$' 2>/dev/null").empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::system("xdotool key Return");
    });
    fh::HostOptions opt;
    opt.callParameters = true;
    fh::FilterHost host(opt);
    const fh::RunResult result = host.Run(*plugin, src, nullptr, out);
    person.join();
    if (!result.ok) return std::fprintf(stderr, "the run failed: %s\n", result.message.c_str()), 2;
    if (order == kProgramWindowAfterTheDialog) own = std::make_unique<UIX11FrontEnd>(nullptr);
    if (own && !own->Connected()) return std::fprintf(stderr, "no display\n"), 2;
    plugin.reset();
    int failures = 0;
    const std::string unloaded = HandlersInTheProgram();
    if (!unloaded.empty()) failures += std::fprintf(stderr, "with the plug-in unloaded: %s\n", unloaded.c_str()) > 0;
    own.reset();
    const std::string closed = HandlersInTheProgram();
    if (!closed.empty()) failures += std::fprintf(stderr, "with every window closed: %s\n", closed.c_str()) > 0;
    raise(SIGTERM);
    if (!fh::InterruptRequested()) failures += std::fprintf(stderr, "SIGTERM was not the run's interrupt\n") > 0;
    return failures ? 1 : 0;
}

TEST_F(QuitSignalsTest, AfterAPluginIsUnloadedEveryHandlerLiesInTheProgramAndSIGTERMInterrupts) {
    for (Order order : {kProgramWindowAroundTheDialog, kProgramWindowAfterTheDialog, kNoProgramWindow}) {
        SCOPED_TRACE(int(order));
        const std::string dir = scratch + "/order-" + std::to_string(int(order));
        std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
        const std::string said = dir + "/said.txt";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!std::freopen(said.c_str(), "w", stderr)) _exit(3);
            const int code = RunOrder(order, dir);
            std::fflush(stderr);
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                       << x11_test::ReadFile(said);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << x11_test::ReadFile(said);
    }
}

}  // namespace
