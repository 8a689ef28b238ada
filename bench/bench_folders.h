#pragma once
// A bench's run of a plug-in reads and writes no folder of the caller's:
// each run gets an empty Preferences folder (XDG_CONFIG_HOME) of its own,
// removed after it, as bench/peers.py gives its end-to-end runs. A setting
// a product kept there would otherwise change what the run measures.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace benchfolders {

class FreshPreferences {
public:
    FreshPreferences() {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-prefs-XXXXXX";
        if (!mkdtemp(dir.data())) {
            std::perror("bench: no Preferences folder");
            std::exit(1);
        }
        dir_ = dir;
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    ~FreshPreferences() {
        if (old_)
            setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    FreshPreferences(const FreshPreferences&) = delete;
    FreshPreferences& operator=(const FreshPreferences&) = delete;

private:
    std::string dir_;
    std::optional<std::string> old_;
};

}  // namespace benchfolders
