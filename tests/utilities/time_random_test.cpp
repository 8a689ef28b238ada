// The clock, the date helpers and the QuickDraw random generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Filter/driver/bdelloid.h"
#include "platform/mac/clock.h"
#include "platform/mac/qd_random.h"
#include "support/doubles.h"

namespace {

// Calendar arithmetic on day counts from 1970-01-01 (proleptic Gregorian),
// independent of the C library's conversions.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // January and February are counted as the end of the previous year, so a leap day always falls
    // last in the year being counted. The era is a 400-year cycle of 146097 days, and subtracting
    // 399 makes the division floor for negative years.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Months are counted from March. (153 × index + 2) / 5 gives the days before each month in the
    // 31/30 pattern: index 0 (March) gives 0 and index 1 (April) gives 155/5 = 31.
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The subtracted constant makes 1970-01-01 day zero, as the comment above requires.
    return era * 146097 + doe - 719468;
}

struct Fields {
    int32_t year, month, day, hour, minute, second;
};

Fields FieldsFromUnix(int64_t t) {
    // Days are floored for negative t so that secs stays within 0 .. 86399. For t = −1, days =
    // −(86400/86400) = −1 and secs = −1 + 86400 = 86399.
    int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    int64_t secs = t - days * 86400;
    int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // This undoes the leap days inside the era before dividing by 365, so the last day of a leap
    // year is not counted as the next year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    Fields f;
    f.day = int32_t(doy - (153 * mp + 2) / 5 + 1);
    f.month = int32_t(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the following calendar year again.
    f.year = int32_t(yoe + era * 400 + (f.month <= 2));
    f.hour = int32_t(secs / 3600);
    f.minute = int32_t(secs / 60 % 60);
    f.second = int32_t(secs % 60);
    return f;
}

// Absolute time (seconds since 2001) of a UTC date.
double AbsoluteTime(int y, int m, int d, int hh, int mm, int ss) {
    // The day difference is multiplied in 64-bit integers before the conversion to double.
    return double((DaysFromCivil(y, m, d) - DaysFromCivil(2001, 1, 1)) * 86400 + hh * 3600 + mm * 60 + ss);
}

Fields Utc() {
    // Value-initialised, so the minute and second fields, which UTCYearMonthDayHour does not fill,
    // read as zero.
    Fields f{};
    UTCYearMonthDayHour(&f.year, &f.month, &f.day, &f.hour);
    return f;
}

Fields Local() {
    Fields f{};
    LocalYearMonthDayHourMinutesSeconds(&f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second);
    return f;
}

// Formatting the date as one string lets a failed comparison print the whole date at once.
std::string Show(const Fields& f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                  f.second);
    return buf;
}

// Restores an environment variable and the real clock at the end of a test.
class EnvAndClock : public ::testing::Test {
protected:
    // Absence is recorded separately from an empty value, so TearDown can unset a variable that
    // was missing rather than set it to "".
    void SaveEnv(const char* name) {
        const char* v = std::getenv(name);
        saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    // Restores each saved variable. tzset makes the C library re-read TZ, and passing null to
    // SetAbsoluteTimeForTesting stops pinning the clock, so later tests see the real time and
    // zone.
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        tzset();
        SetAbsoluteTimeForTesting(nullptr);
    }
    // Pins the clock to t until the next FixClock or TearDown.
    void FixClock(double t) { SetAbsoluteTimeForTesting(&t); }
    // No tzset() here: the local date must notice a changed zone by itself.
    void SetTz(const char* tz) { setenv("TZ", tz, 1); }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

using Clock = EnvAndClock;
using Dates = EnvAndClock;
using RandomSeed = EnvAndClock;

TEST_F(Clock, MacEpochSecondsClampsAndTruncates) {
    struct Case {
        double abs;
        uint32_t mac;
    } cases[] = {
        {0.0, 3061152000u},  // the true 1904 → 2001 offset
        {0.999, 3061152000u},
        {-0.5, 3061151999u},
        {-3061152000.0, 0u},
        {-3061152000.5, 0u},
        {-1e12, 0u},
        {1233914295.0, 4294967295u},
        {1233914295.9, 4294967295u},
        {1233914296.0, 4294967295u},
        {1e12, 4294967295u},
        {std::numeric_limits<double>::infinity(), 4294967295u},
        {-std::numeric_limits<double>::infinity(), 0u},
        {std::numeric_limits<double>::quiet_NaN(), 0u},
    };
    // MacEpochSeconds adds the 2001 offset and floors rather than truncating: −0.5 gives
    // 3061151999 and 0.999 gives 3061152000. The result is clamped to 0 .. 4294967295, and NaN and
    // −∞ give 0.
    for (const Case& c : cases) {
        FixClock(c.abs);
        EXPECT_EQ(MacEpochSeconds(), c.mac) << c.abs;
    }
}

// −0.5 lands on 2000-12-31 at 23h, showing that the hour is floored. Times past the Mac range show
// the last Mac date, and times before 1904, including NaN, show 1904-01-01.
TEST_F(Dates, UtcKnownDates) {
    SaveEnv("TZ");
    SetTz("XST-05:30");  // a local zone must not leak into UTC
    struct Case {
        double abs;
        Fields expected;  // minute and second unused
    } cases[] = {
        {0.0, {2001, 1, 1, 0, 0, 0}},
        {-0.5, {2000, 12, 31, 23, 0, 0}},
        {86399.9, {2001, 1, 1, 23, 0, 0}},
        {AbsoluteTime(2024, 2, 29, 12, 30, 0), {2024, 2, 29, 12, 0, 0}},
        {AbsoluteTime(2100, 3, 1, 0, 0, 0) - 1, {2040, 2, 6, 6, 0, 0}},  // past the last Mac date
        {1233914295.0, {2040, 2, 6, 6, 0, 0}},  // 2040-02-06 06:28:15, the last
        {-3061152000.0, {1904, 1, 1, 0, 0, 0}},
        {-1e12, {1904, 1, 1, 0, 0, 0}},
        {std::numeric_limits<double>::quiet_NaN(), {1904, 1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        FixClock(c.abs);
        Fields f = Utc();
        EXPECT_EQ(f.year, c.expected.year) << c.abs;
        EXPECT_EQ(f.month, c.expected.month) << c.abs;
        EXPECT_EQ(f.day, c.expected.day) << c.abs;
        EXPECT_EQ(f.hour, c.expected.hour) << c.abs;
    }
}

TEST_F(Dates, UtcAndLocalOverTheWholeRange) {
    SaveEnv("TZ");
    struct Zone {
        const char* tz;
        int64_t offset;
    } zones[] = {{"UTC0", 0}, {"XST-05:30", 19800}, {"YST09:15", -33300}};
    for (const Zone& z : zones) {
        SetTz(z.tz);
        // An xorshift with shifts 13, 7 and 17 from a fixed state spreads 3000 times over the
        // whole uint32 Mac range, and repeats on every run.
        uint64_t state = 88172645463325252ull;
        for (int i = 0; i < 3000; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const int64_t mac = int64_t(state % 4294967296ull);
            // The extra 0.25 s checks that the fractional second is dropped.
            FixClock(double(mac - 3061152000) + 0.25);
            // 2082844800 is the 24107 days × 86400 s from 1904-01-01 to 1970-01-01, so this
            // converts the Mac time to Unix time.
            const int64_t unix_time = mac - 2082844800;
            // The expected local time shifts the Unix time by the zone's offset before splitting
            // it into fields, without using the C library.
            Fields eu = FieldsFromUnix(unix_time), el = FieldsFromUnix(unix_time + z.offset);
            Fields u = Utc(), l = Local();
            // Only the year through the hour are compared, because Utc fills only those four
            // fields.
            ASSERT_EQ(Show({u.year, u.month, u.day, u.hour, 0, 0}), Show({eu.year, eu.month, eu.day, eu.hour, 0, 0}))
                << "mac " << mac;
            ASSERT_EQ(Show(l), Show(el)) << "mac " << mac << " TZ " << z.tz;
        }
    }
}

TEST_F(Dates, LocalFollowsDaylightSaving) {
    SaveEnv("TZ");
    // Summer time runs from the second Sunday of March to the first Sunday of November. On
    // 2021-03-14 at 07:00 UTC, local time jumps from 01:59:59 EST to 03:00 EDT.
    SetTz("EST5EDT,M3.2.0,M11.1.0");
    struct Case {
        double abs;
        Fields expected;
    } cases[] = {
        {AbsoluteTime(2021, 7, 1, 12, 34, 56), {2021, 7, 1, 8, 34, 56}},   // EDT
        {AbsoluteTime(2021, 1, 15, 3, 0, 0), {2021, 1, 14, 22, 0, 0}},     // EST, day before
        {AbsoluteTime(2021, 3, 14, 6, 59, 59), {2021, 3, 14, 1, 59, 59}},  // just before the switch
        {AbsoluteTime(2021, 3, 14, 7, 0, 0), {2021, 3, 14, 3, 0, 0}},
    };
    for (const Case& c : cases) {
        FixClock(c.abs);
        EXPECT_EQ(Show(Local()), Show(c.expected));
    }
}

// Closed form of the minimal-standard recurrence: seed_n = seed_0 × 16807^n mod (2^31 − 1).
constexpr uint64_t kM = 2147483647;

// Square-and-multiply exponentiation. Both factors stay below kM < 2³¹, so every product fits in
// 64 bits.
uint64_t PowMod(uint64_t b, uint64_t e) {
    uint64_t r = 1;
    b %= kM;
    while (e) {
        if (e & 1) r = r * b % kM;
        b = b * b % kM;
        e >>= 1;
    }
    return r;
}

// The low 16 bits of the seed are read as signed: 0x8001 → 32769 − 65536 = −32767. The value
// −32768 is replaced by 0.
int16_t Output(uint64_t seed) {
    int32_t low = int32_t(seed & 0xFFFF);
    if (low >= 32768) low -= 65536;
    return int16_t(low == -32768 ? 0 : low);
}

TEST(QDRandom, FollowsTheClosedForm) {
    ASSERT_EQ(PowMod(16807, 10000), 1043618065u);  // the generator's published check value
    SetQDRandomSeed(1);
    // Alternating the two names checks that they advance one shared sequence rather than two.
    for (uint64_t n = 1; n <= 10001; ++n) {
        // Both names draw from the one generator.
        int16_t got = (n % 2) ? Random() : QDRandom();
        ASSERT_EQ(got, Output(PowMod(16807, n))) << "draw " << n;
    }
}

TEST(QDRandom, Seeds) {
    struct Case {
        uint32_t seed;
        uint64_t effective;
    } cases[] = {
        {1, 1},
        {0, 1},                    // 0 would stick at 0
        {2147483647u, 1},          // so would any multiple of the modulus
        {4294967294u, 1},
        {123456789, 123456789},
        {3000000000u, 3000000000u % kM},
        {4294967295u, 4294967295u % kM},
    };
    // The effective seed is the seed modulo kM, with a result of 0 replaced by 1. For example,
    // 4294967294 = 2 × kM becomes 0 and then 1.
    for (const Case& c : cases) {
        SetQDRandomSeed(c.seed);
        for (uint64_t n = 1; n <= 5; ++n) {
            EXPECT_EQ(Random(), Output(c.effective * PowMod(16807, n) % kM)) << c.seed << " draw " << n;
        }
    }
}

TEST(QDRandom, LowSixteenBitsAndTheMissingMinimum) {
    // kM is prime, so 16807^(kM−2) is the inverse of 16807 modulo kM. Seeding with next_seed ×
    // inverse makes the first draw advance the seed to exactly next_seed.
    const uint64_t inverse = PowMod(16807, kM - 2);
    struct Case {
        uint64_t next_seed;
        int16_t value;
    } cases[] = {
        {0x8000, 0},  // −32768 is answered as 0
        {0x12348000, 0},
        {0x7FFF, 32767},
        {0x8001, -32767},
        {0x7654FFFF, -1},
        {0x10000, 0},
    };
    for (const Case& c : cases) {
        SetQDRandomSeed(uint32_t(c.next_seed * inverse % kM));
        EXPECT_EQ(Random(), c.value) << std::hex << c.next_seed;
    }
    SetQDRandomSeed(987654321);
    // 200000 draws never give −32768, because it is mapped to 0.
    for (int i = 0; i < 200000; ++i) {
        int16_t v = Random();
        ASSERT_GE(v, -32767);
    }
}

TEST_F(RandomSeed, FromClockOrEnvironment) {
    SaveEnv("GIMBALUX_RANDOM_SEED");
    // Unsetting the variable keeps the test environment from overriding the clock cases.
    unsetenv("GIMBALUX_RANDOM_SEED");
    struct ClockCase {
        double abs;
        uint32_t seed;
    } clock_cases[] = {
        {1000.7, 1000},
        {0.0, 0},
        {-5.0, 0},
        {4294967295.5, 4294967295u},
        {5e9, 4294967295u},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    // The seed is the absolute time truncated to uint32, clamped to 0 at or below zero and to
    // 4294967295 above the range. NaN gives 0.
    for (const ClockCase& c : clock_cases) {
        FixClock(c.abs);
        EXPECT_EQ(QDRandomSeedFromClock(), c.seed) << c.abs;
    }

    FixClock(1000.0);
    struct EnvCase {
        const char* value;
        uint32_t seed;
    } env_cases[] = {
        {"12345", 12345},
        {"0", 0},
        {"4294967295", 4294967295u},
        // Not a decimal uint32: the clock.
        {"4294967296", 1000},
        {"-1", 1000},
        {"abc", 1000},
        {"12x", 1000},
        {"", 1000},
    };
    // The variable wins only when it is a complete decimal number within uint32. Anything else,
    // including an empty value, falls back to the clock's 1000.
    for (const EnvCase& c : env_cases) {
        setenv("GIMBALUX_RANDOM_SEED", c.value, 1);
        EXPECT_EQ(QDRandomSeedFromClock(), c.seed) << "'" << c.value << "'";
    }
}

}  // namespace
