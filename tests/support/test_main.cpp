// Every test program runs hermetically: HOME, XDG_CONFIG_HOME and TMPDIR point
// into a fresh scratch folder, so nothing reads or writes the user's files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    std::string base = std::string(TEST_SCRATCH_DIR) + "/run-XXXXXX";
    if (char* dir = mkdtemp(base.data())) {
        std::string home = std::string(dir) + "/home";
        std::string config = home + "/.config";
        std::string tmp = std::string(dir) + "/tmp";
        mkdir(home.c_str(), 0700);
        mkdir(config.c_str(), 0700);
        mkdir(tmp.c_str(), 0700);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    setenv("GIMBALUX_RANDOM_SEED", "12345", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
