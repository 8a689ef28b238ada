// The dice against tests/tools/qd_random_model.py, an independent model of
// the QuickDraw generator and of the draws the randomizers make: the words
// after a row of presses, and the words' distributions over many presses
// with their chi-square p against the exact distributions.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Filter/records.h"
#include "platform/mac/qd_random.h"
#include "support/shell.h"

namespace dicetest {

inline nlohmann::json Model(const std::string& args) {
    int status = 0;
    const std::string out = testsupport::Shell(
        "/usr/bin/python3 " + std::string(GIMBALUX_SOURCE_DIR) + "/tests/tools/qd_random_model.py " + args, &status);
    EXPECT_EQ(status, 0) << out;
    return nlohmann::json::parse(out, nullptr, false);
}

using Words = std::map<int32_t, int32_t>;
using Press = std::function<void(int16_t item)>;

inline std::string WordArgs(const Words& w) {
    std::string s;
    for (auto [k, v] : w) s += " " + std::to_string(k) + "=" + std::to_string(v);
    return s;
}

// From the seed and the starting words, each press leaves the words the
// model says; every word the model knows is compared.
inline void ExpectPressesMatchModel(const char* product, uint32_t seed, const Words& start,
                                    const std::vector<int16_t>& items, Globals* g, const Press& press) {
    std::string args = std::string("press ") + product + " " + std::to_string(seed) + WordArgs(start) + " --";
    for (int16_t i : items) args += " " + std::to_string(i);
    const nlohmann::json model = Model(args);
    ASSERT_TRUE(model.is_array());
    ASSERT_EQ(model.size(), items.size());
    for (auto [k, v] : start) Word(g, k) = v;
    SetQDRandomSeed(seed);
    for (size_t n = 0; n < items.size(); ++n) {
        SCOPED_TRACE("press " + std::to_string(n) + ", item " + std::to_string(items[n]));
        press(items[n]);
        for (auto& [k, v] : model[n].items()) EXPECT_EQ(Word(g, std::stoi(k)), v.get<int32_t>()) << "word " << k;
    }
}

// Presses the item n times from the seed; the watched words' histograms
// must equal the model's, and each must fit its exact distribution. Prints
// and returns the table's rows: word, range seen, range possible, p.
inline std::string ExpectDistributionsMatchModel(const char* product, uint32_t seed, int32_t n, int16_t item,
                                                 const std::vector<int32_t>& watch, const Words& start,
                                                 Globals* g, const Press& press,
                                                 const std::function<void()>& beforeEach = {}) {
    std::string list;
    for (int32_t w : watch) list += (list.empty() ? "" : ",") + std::to_string(w);
    const nlohmann::json model = Model(std::string("many ") + product + " " + std::to_string(seed) + " " +
                                       std::to_string(n) + " " + std::to_string(item) + " " + list + WordArgs(start));
    EXPECT_TRUE(model.is_object());
    if (!model.is_object()) return "";
    for (auto [k, v] : start) Word(g, k) = v;
    SetQDRandomSeed(seed);
    std::map<int32_t, std::map<int32_t, int32_t>> hist;
    for (int32_t i = 0; i < n; ++i) {
        if (beforeEach) beforeEach();
        press(item);
        for (int32_t w : watch) ++hist[w][Word(g, w)];
    }
    std::string table;
    for (int32_t w : watch) {
        SCOPED_TRACE("word " + std::to_string(w));
        std::map<int32_t, int32_t> expected;
        for (auto& [k, v] : model["hist"][std::to_string(w)].items()) expected[std::stoi(k)] = v.get<int32_t>();
        EXPECT_EQ(hist[w], expected);
        const auto& seen = hist[w];
        char row[200];
        const std::string key = std::to_string(w);
        if (model["p"].contains(key)) {
            const double p = model["p"][key].get<double>();
            EXPECT_GT(p, 1e-3) << "the draws do not fit their distribution";
            const auto range = model["range"][key];
            // Every value the distribution allows, and no other, over enough draws.
            EXPECT_GE(seen.begin()->first, range[0].get<int32_t>());
            EXPECT_LE(seen.rbegin()->first, range[1].get<int32_t>());
            std::snprintf(row, sizeof row, "%5d  %4d  %6d..%-6d %6d..%-6d %8.3f\n", int(item), int(w),
                          seen.begin()->first, seen.rbegin()->first, range[0].get<int32_t>(),
                          range[1].get<int32_t>(), p);
        } else {
            std::snprintf(row, sizeof row, "%5d  %4d  %6d..%-6d %15s %8s\n", int(item), int(w), seen.begin()->first,
                          seen.rbegin()->first, "-", "-");
        }
        table += row;
    }
    return table;
}

inline const char* kTableHeader = " item  word   seen            possible         chi2 p\n";

}  // namespace dicetest
