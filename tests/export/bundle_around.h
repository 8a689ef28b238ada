// A plug-in bundle folder holding the framework's shared nib, for the
// alerts an export shows; the plug-in finds it while this object lives.
#pragma once

#include <filesystem>
#include <string>

#include "Filter/dialog/UIMac2.h"
#include "export/export_rig.h"
#include "support/doubles.h"

namespace exporttest {

class BundleAround {
public:
    explicit BundleAround(const std::string& stem) : folder_(stem) {
        const std::string bundle = folder_.path + "/TestCopy.plugin";
        std::filesystem::create_directories(bundle + "/Resources");
        std::filesystem::copy_file(std::string(GIMBALUX_SOURCE_DIR) + "/Filter/Resources/gimbalux.nib",
                                   bundle + "/Resources/gimbalux.nib");
        SetPluginBundleFolderForTesting(bundle.c_str());
    }
    ~BundleAround() { SetPluginBundleFolderForTesting(nullptr); }
    BundleAround(const BundleAround&) = delete;
    BundleAround& operator=(const BundleAround&) = delete;

private:
    Folder folder_;
};

}  // namespace exporttest
