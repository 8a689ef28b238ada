// A stand-in for the desktop's opener: an "xdg-open" script first on PATH
// that records each call's arguments and ends with a chosen exit status, or
// never ends. Or no opener at all on PATH.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

class FakeOpener {
public:
    // kHangs: never ends by itself; each call adds its process id to the
    // file "hung". kOutlasts: ends by itself, but only after the caller
    // stopped waiting for it (4 s); it writes its process id to the file
    // "pid" first.
    enum Behaviour { kSucceeds, kFails, kHangs, kMissing, kOutlasts };

    FakeOpener(const std::string& folder, Behaviour behaviour) : folder_(folder), record_(folder + "/calls") {
        std::filesystem::create_directories(folder);
        std::remove(record_.c_str());
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        if (behaviour != kMissing) {
            const std::string script = folder + "/xdg-open";
            std::ofstream s(script);
            s << "#!/bin/sh\n{ printf 'call\\0'; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } >> '" << record_
              << "'\n";
            if (behaviour == kHangs) s << "echo $$ >> '" << folder << "/hung'\nexec sleep 600 >/dev/null 2>&1\n";
            if (behaviour == kOutlasts) s << "echo $$ > '" << folder << "/pid'\nsleep 4\n";
            s << "exit " << (behaviour == kFails ? 3 : 0) << "\n";
            s.close();
            chmod(script.c_str(), 0755);
        } else {
            std::remove((folder + "/xdg-open").c_str());
        }
        // Missing: a PATH that holds the shell's tools but no opener.
        setenv("PATH", behaviour == kMissing ? folder.c_str() : (folder + ":" + oldPath_).c_str(), 1);
    }
    ~FakeOpener() { setenv("PATH", oldPath_.c_str(), 1); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // The arguments of every call so far, in order.
    std::vector<std::vector<std::string>> Calls() const {
        std::ifstream in(record_, std::ios::binary);
        std::vector<std::vector<std::string>> calls;
        std::string field;
        while (std::getline(in, field, '\0')) {
            if (field == "call") calls.emplace_back();
            else if (!calls.empty()) calls.back().push_back(field);
        }
        return calls;
    }

private:
    std::string folder_, record_, oldPath_;
};

}  // namespace testsupport
