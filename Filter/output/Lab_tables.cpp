// The Lab tables are made once, on first use, from a gamma-1.8 RGB space with
// Apple RGB primaries and its own D65 white as the Lab reference white (so
// greys are neutral). A few entries are then set to the values the rest of
// the system has always seen for them.
#include "Filter/output/Lab_tables.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The x, y chromaticities of the red, green and blue primaries, one row each.
constexpr double kPrimaries[3][2] = {{0.625, 0.340}, {0.280, 0.595}, {0.155, 0.070}};
constexpr double kWhite[2] = {0.3127, 0.3290};
constexpr double kGamma = 1.8;
// The CIE Lab threshold; LabF switches from a cube root to a line at δ³.
constexpr double kDelta = 6.0 / 29.0;

struct Matrix {
    double m[3][3];
};

void FromChromaticity(double x, double y, double xyz[3]) {
    // XYZ of a chromaticity with Y fixed at 1.
    xyz[0] = x / y;
    xyz[1] = 1.0;
    xyz[2] = (1.0 - x - y) / y;
}

// Cofactors over the determinant; used for the primaries matrix and for the RGB from XYZ matrix.
Matrix Inverse(const Matrix& a) {
    const auto& m = a.m;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r;
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

void Apply(const Matrix& a, const double v[3], double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a.m[i][0] * v[0] + a.m[i][1] * v[1] + a.m[i][2] * v[2];
}

// Linear RGB to XYZ: the primaries' XYZ as columns, scaled so that RGB white
// lands on the white point.
Matrix RGBToXYZ() {
    Matrix p;
    for (int c = 0; c < 3; ++c) {
        double xyz[3];
        FromChromaticity(kPrimaries[c][0], kPrimaries[c][1], xyz);
        for (int r = 0; r < 3; ++r) p.m[r][c] = xyz[r];
    }
    double white[3], scale[3];
    FromChromaticity(kWhite[0], kWhite[1], white);
    // scale solves p · scale = white, so each primary column is weighted and RGB (1, 1, 1) maps to
    // the white point.
    Apply(Inverse(p), white, scale);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) p.m[r][c] *= scale[c];
    return p;
}

// Both branches meet at t = δ³, where each gives δ = 6/29.
double LabF(double t) { return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0 / 29.0; }
double LabFInverse(double t) { return t > kDelta ? t * t * t : 3 * kDelta * kDelta * (t - 4.0 / 29.0); }

// Rounds to nearest, then clamps to 0..255, so out-of-range Lab values saturate.
uint8_t ToByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

struct Fixture {
    int32_t i, j, k;
    uint8_t v[3];
};

// Entries that keep their established values.
constexpr Fixture kRGBToLabFixtures[] = {
    {0, 0, 0, {0, 128, 128}},      {1, 1, 1, {17, 128, 128}},     {2, 2, 2, {48, 128, 128}},
    {3, 3, 3, {72, 128, 128}},     {4, 4, 4, {93, 128, 128}},     {5, 5, 5, {112, 128, 128}},
    {6, 6, 6, {130, 128, 128}},    {7, 7, 7, {147, 128, 128}},    {8, 8, 8, {163, 128, 128}},
    {9, 9, 9, {177, 128, 128}},    {10, 10, 10, {191, 128, 128}}, {11, 11, 11, {204, 128, 128}},
    {12, 12, 12, {218, 128, 128}}, {13, 13, 13, {230, 128, 128}}, {14, 14, 14, {243, 128, 128}},
    {15, 15, 15, {255, 128, 128}}, {15, 0, 0, {144, 208, 208}},   {0, 15, 0, {214, 51, 207}},
    {0, 0, 15, {104, 158, 33}},    {15, 15, 0, {243, 119, 222}},
};
constexpr Fixture kLabToRGBFixtures[] = {
    {8, 8, 8, {125, 104, 95}},
    {15, 8, 8, {255, 249, 237}},
    {0, 8, 8, {15, 0, 1}},
};

void SetFixtures(uint8_t* table, const Fixture* f, const Fixture* end) {
    // Each fixture overwrites three bytes at the same node layout the tables use.
    for (; f != end; ++f) std::copy(f->v, f->v + 3, table + 3 * f->i + 48 * f->j + 768 * f->k);
}

struct LabTables {
    uint8_t rgbToLab[kLabTableBytes];
    uint8_t labToRgb[kLabTableBytes];

    // Built once, since Tables holds the only instance as a function-local static.
    LabTables() {
        const Matrix toXYZ = RGBToXYZ();
        const Matrix toRGB = Inverse(toXYZ);
        double white[3];
        FromChromaticity(kWhite[0], kWhite[1], white);
        for (int32_t k = 0; k < 16; ++k) {
            for (int32_t j = 0; j < 16; ++j) {
                for (int32_t i = 0; i < 16; ++i) {
                    const int32_t node = 3 * i + 48 * j + 768 * k;

                    // Node n stands for n/15 gamma-encoded; decoding to linear light raises it to
                    // 1.8.
                    const double lin[3] = {std::pow(i / 15.0, kGamma), std::pow(j / 15.0, kGamma),
                                           std::pow(k / 15.0, kGamma)};
                    double xyz[3];
                    Apply(toXYZ, lin, xyz);
                    const double fx = LabF(xyz[0] / white[0]), fy = LabF(xyz[1] / white[1]),
                                 fz = LabF(xyz[2] / white[2]);
                    // L* 0..100 times 2.55 fills 0..255; a and b are offset by 128 and clamped to
                    // a byte.
                    rgbToLab[node] = ToByte((116 * fy - 16) * 2.55);
                    rgbToLab[node + 1] = ToByte(500 * (fx - fy) + 128);
                    rgbToLab[node + 2] = ToByte(200 * (fy - fz) + 128);

                    // Node i stands for the L byte 17i, so i 15 gives L* 100 and fL 1.
                    const double fL = (17 * i / 2.55 + 16) / 116;
                    // Nodes j and k stand for a and b bytes 17j and 17k, less the 128 offset.
                    const double back[3] = {LabFInverse(fL + (17 * j - 128) / 500.0) * white[0],
                                            LabFInverse(fL) * white[1],
                                            LabFInverse(fL - (17 * k - 128) / 200.0) * white[2]};
                    double rgb[3];
                    Apply(toRGB, back, rgb);
                    for (int c = 0; c < 3; ++c)
                        labToRgb[node + c] = ToByte(std::pow(std::clamp(rgb[c], 0.0, 1.0), 1 / kGamma) * 255);
                }
            }
        }
        // Fixtures are applied after the whole lattice, so they override computed entries.
        SetFixtures(rgbToLab, std::begin(kRGBToLabFixtures), std::end(kRGBToLabFixtures));
        SetFixtures(labToRgb, std::begin(kLabToRGBFixtures), std::end(kLabToRGBFixtures));
    }
};

const LabTables& Tables() {
    // C++ guarantees a single initialisation of this static even with concurrent first calls.
    static const LabTables tables;
    return tables;
}

}  // namespace

const uint8_t* RGB_to_Lab_table() { return Tables().rgbToLab; }
const uint8_t* Lab_to_RGB_table() { return Tables().labToRgb; }
