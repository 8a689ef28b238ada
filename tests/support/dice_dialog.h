// The dice clicked in a product's dialog through the host, with the seed
// fixed through the environment and a Preferences folder of its own (so the
// dialog opens on the factory settings): screenshots NAME-before and
// NAME-after around the clicks, then OK.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "support/dialog_run.h"

namespace dicetest {

inline dialogtest::DialogRun ClickDiceInDialog(fh::Plugin& plugin, const fh::Image& photo, const std::string& name,
                                               uint32_t seed, const std::vector<int>& items) {
    std::string config = std::string(TEST_SCRATCH_DIR) + "/" + name + "-config-XXXXXX";
    if (!mkdtemp(config.data())) ADD_FAILURE() << "mkdtemp " << config;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("GIMBALUX_RANDOM_SEED", std::to_string(seed).c_str(), 1);
    std::string script = "shot " + name + "-before\n";
    for (int item : items) script += "click " + std::to_string(item) + "\n";
    script += "shot " + name + "-after\nclick 1\n";
    dialogtest::DialogRun r = dialogtest::RunDialog(plugin, photo, name + ".txt", script, TEST_ARTIFACTS_DIR);
    unsetenv("GIMBALUX_RANDOM_SEED");
    return r;
}

}  // namespace dicetest
