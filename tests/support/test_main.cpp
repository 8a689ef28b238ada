// Every test program runs hermetically, and so does every test in it: HOME,
// XDG_CONFIG_HOME and TMPDIR point into a fresh folder made for the test and
// removed after it, so no test reads the Preferences or temporary files
// another one left, whatever the order (--gtest_shuffle) or grouping.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int RemoveOne(const char* path, const struct stat*, int type, FTW*) {
    if (type == FTW_DP || type == FTW_D || type == FTW_DNR)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

// Tests may leave folders without write or search rights: open them up
// first, then remove depth first without following links.
int OpenUp(const char* path, const struct stat* st, int type, FTW*) {
    if (type == FTW_D || type == FTW_DNR) chmod(path, (st->st_mode & 07777) | 0700);
    return 0;
}

void RemoveTree(const std::string& dir) {
    nftw(dir.c_str(), OpenUp, 16, FTW_PHYS);
    nftw(dir.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

class OwnFolders : public ::testing::EmptyTestEventListener {
public:
    explicit OwnFolders(std::string base) : base_(std::move(base)) {}

    void OnTestStart(const ::testing::TestInfo&) override {
        std::string dir = base_ + "/test-XXXXXX";
        if (!mkdtemp(dir.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir_ = dir;
        const std::string home = dir + "/home";
        const std::string config = home + "/.config";
        const std::string tmp = dir + "/tmp";
        mkdir(home.c_str(), 0700);
        mkdir(config.c_str(), 0700);
        mkdir(tmp.c_str(), 0700);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("TMPDIR", tmp.c_str(), 1);
    }

    void OnTestEnd(const ::testing::TestInfo& info) override {
        // A failed test's folder stays for a look when asked to.
        const bool keep = info.result()->Failed() && Keep();
        if (!dir_.empty() && !keep) RemoveTree(dir_);
        dir_.clear();
        setenv("HOME", (base_ + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base_ + "/home/.config").c_str(), 1);
        setenv("TMPDIR", (base_ + "/tmp").c_str(), 1);
    }

    static bool Keep() { return std::getenv("GIMBALUX_KEEP_TEST_FOLDERS") != nullptr; }

private:
    std::string base_;
    std::string dir_;
};

}  // namespace

int main(int argc, char** argv) {
    // The scratch folder is made at configure time; a build folder tidied by hand may lack it.
    mkdir(TEST_SCRATCH_DIR, 0755);
    std::string base = std::string(TEST_SCRATCH_DIR) + "/run-XXXXXX";
    if (!mkdtemp(base.data())) {
        std::perror(("mkdtemp in " + std::string(TEST_SCRATCH_DIR)).c_str());
        return 2;
    }
    // Folders for what runs outside any test (suite set-up, discovery).
    for (const char* sub : {"/home", "/home/.config", "/tmp"}) mkdir((base + sub).c_str(), 0700);
    setenv("HOME", (base + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/home/.config").c_str(), 1);
    setenv("TMPDIR", (base + "/tmp").c_str(), 1);
    setenv("GIMBALUX_RANDOM_SEED", "12345", 0);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new OwnFolders(base));
    const int result = RUN_ALL_TESTS();
    // Also after a listing of the tests, which runs none.
    if (!OwnFolders::Keep()) RemoveTree(base);
    return result;
}
