// Folders for tests that write files: a fresh folder under the scratch
// folder, and a small tmpfs that fills up or turns read-only.
#pragma once

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder under the scratch folder, removed with what it holds.
class Folder {
public:
    explicit Folder(const std::string& stem) : path(std::string(TEST_SCRATCH_DIR) + "/" + stem + "-XXXXXX") {
        if (!mkdtemp(path.data())) ADD_FAILURE() << "mkdtemp " << path;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string path;
};

// A small tmpfs at a fresh folder, for a disk that fills up or turns
// read-only; mounted() is false where this process may not mount.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& stem) : folder_(stem), path(folder_.path) {
        mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(path.c_str(), MNT_DETACH);
        chmod(path.c_str(), 0755);
    }
    bool mounted() const { return mounted_; }
    bool MakeReadOnly() { return mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") == 0; }

private:
    Folder folder_;
    bool mounted_ = false;

public:
    const std::string path;
};

}  // namespace testsupport
