// Rolvane's row routine: each pixel's channels are looked up in their tone
// maps and the mapped colours go out through Output_a_Row, which blends them
// with the source by the glue mode.
#include "effects/rolvane/RolvaneFilter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "Filter/output/Output_a_Pixel.h"
#include "Filter/output/UtilityMapping.h"
#include "Filter/output/glue_cases.h"
#include "Filter/driver/numeric.h"
#include "Filter/pyramids/pyr_accessors.h"

namespace {

enum class DepthClass { k8, k16, k32, kNone };

// Samples are read as floats only from a 32-bit buffer; a mode the output
// cannot write (Lab, CMYK, ...) is neither read nor written.
DepthClass ClassOf(const FilterRecord* fr) {
    const int16_t mode = fr->imageMode;
    if ((mode == plugInModeGrayScale || mode == plugInModeRGBColor) && fr->depth <= 8) return DepthClass::k8;
    if ((mode == plugInModeGray16 || mode == plugInModeRGB48) && fr->depth == 16) return DepthClass::k16;
    if (fr->depth == 32) return DepthClass::k32;
    return DepthClass::kNone;
}

constexpr float kUnit8 = 0.003921569f;       // just above 1/255: every byte comes back whole
constexpr float kUnit16 = 3.0517578125e-5f;  // 2^-15
constexpr float kFourth[] = {255.0f, 32768.0f, 1.0f};  // opaque, per class

// A 32-bit sample goes onto the 16-bit scale: clamped to 0..1 (NaN as 0),
// then truncated.
int32_t FloatToPosition(float v) {
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return TruncToInt32(c * 32768.0f);
}

}  // namespace

void BuildToneMaps(const Globals* g, TMaps* maps) {
    for (int32_t c = 0; c < 3; ++c) {
        const double frequency = double(Word(g, WaveWord(c, kWaveFrequency)));
        const double phase = double(Word(g, WaveWord(c, kWavePhase))) * 0.03141592653;
        const double offset = double(Word(g, WaveWord(c, kWaveOffset))) * 0.01;
        const double amplitude = double(Word(g, WaveWord(c, kWaveAmplitude))) * 0.01;
        BuildSineMap(frequency, phase, offset, amplitude, maps->map[c]);
    }
    maps->built = 1;
}

namespace {

// Every pixel through the tone maps and Output_a_Row: the route of the
// preview, the export, floating-point documents and the glue modes that mix
// channels, and the model the lookup tables are made from.
void MapRowThroughPixelOutput(Globals* g, const TMaps* maps, DepthClass cls, int32_t row, const uint8_t* cursor,
                              int32_t width) {
    FilterRecord* fr = g->filterRecord;
    const int32_t mode = Word(g, kWordInvocationMode);
    const int32_t stride = fr->inHiPlane - fr->inLoPlane + 1;
    const bool colourSource = fr->planes > 2;
    // An export renders into a pyramid and reads each source pixel from
    // there, before its place is overwritten.
    const PyramidDescriptor* canvas = g->storage ? g->storage->exportTarget : nullptr;
    const float fourth = kFourth[int(cls)];

    // Mapped colours go out a run of pixels at a time.
    constexpr int32_t kRun = 256;
    float colours[kRun * 4];
    for (int32_t x = 0; x < width; ++x) {
        int32_t s[3] = {0, 0, 0};
        if (mode == kModeExportRendering) {
            int32_t alpha = 0;
            if (canvas) get_pyramid_sample_pointColorcall(x, row, canvas, 0, &s[0], &s[1], &s[2], &alpha);
            if (cls == DepthClass::k32) {
                for (int32_t& v : s) v = FloatToPosition(std::bit_cast<float>(v));
            }
        } else if (cls == DepthClass::k8) {
            const uint8_t* p = cursor + int64_t(x) * stride;
            for (int32_t k = 0; k < 3; ++k) s[k] = p[colourSource ? k : 0];
        } else if (cls == DepthClass::k16) {
            const uint16_t* p = reinterpret_cast<const uint16_t*>(cursor) + int64_t(x) * stride;
            for (int32_t k = 0; k < 3; ++k) s[k] = p[colourSource ? k : 0];
        } else {
            const float* p = reinterpret_cast<const float*>(cursor) + int64_t(x) * stride;
            for (int32_t k = 0; k < 3; ++k) s[k] = FloatToPosition(p[colourSource ? k : 0]);
        }

        float* colour = colours + 4 * (x % kRun);
        if (cls == DepthClass::k8) {
            for (int32_t k = 0; k < 3; ++k) colour[k] = float(maps->map[k][s[k] & 0xFF]) * kUnit8;
        } else {
            for (int32_t k = 0; k < 3; ++k) colour[k] = float(Magicterp(maps->map[k], s[k], 0, 0)) * kUnit16;
        }
        colour[3] = fourth;
        if (x % kRun == kRun - 1 || x == width - 1) Output_a_Row(x - x % kRun, x % kRun + 1, row, colours, g);
    }
}

// While the host filters an 8-bit or 16-bit document, each plane the pixel
// output writes is a function of one source sample: of the same plane when
// the glue mode works channel by channel (the maps never exceed the
// channel maximum, so nothing spills across), of the first plane when the
// source is grey. Such a plane is a table over the sample values, made by
// sending every value through MapRowThroughPixelOutput and kept while
// nothing it was made from changes; each row is then looked up in it.
struct TableKey {
    uint8_t map[3][256];
    int32_t triangleWave[256];  // read by glue mode 2
    int32_t glueMode;
    int32_t cls;
    int32_t imageMode, depth, planes, stride;
    int32_t filterCase, outLayerPlanes;
};

struct PlaneTable {
    int32_t plane;        // written plane
    int32_t sourcePlane;  // the sample it is looked up by
};

struct RowTables {
    bool valid = false;  // the key's document can be looked up
    TableKey key{};
    int32_t entries = 0;  // sample values tabled: 256, or 32769 (beyond 32768 reads as 32768)
    std::vector<PlaneTable> planes;
    std::vector<uint16_t> values;  // entries per written plane
};

TableKey KeyOf(const Globals* g, const TMaps* maps, DepthClass cls) {
    const FilterRecord* fr = g->filterRecord;
    TableKey k{};
    std::memcpy(k.map, maps->map, sizeof k.map);
    k.glueMode = Word(g, kWordGlueMode);
    if (k.glueMode == 2 && g->storage) std::memcpy(k.triangleWave, g->storage->triangleWave, sizeof k.triangleWave);
    k.cls = int32_t(cls);
    k.imageMode = fr->imageMode;
    k.depth = fr->depth;
    k.planes = fr->planes;
    k.stride = fr->inHiPlane - fr->inLoPlane + 1;
    k.filterCase = fr->filterCase;
    k.outLayerPlanes = fr->outLayerPlanes;
    return k;
}

// Every sample value in one row, through the pixel route; the planes it
// writes become tables. False when some plane is not a function of one
// sample, or the row is not written whole.
template <class T>
bool BuildTables(Globals* g, const TMaps* maps, DepthClass cls, RowTables* t) {
    const FilterRecord* fr = g->filterRecord;
    const int32_t n = cls == DepthClass::k8 ? 256 : 32769;
    const int32_t stride = t->key.stride, nOut = fr->planes;
    // A colour source reads three samples of its pixel: fewer planes
    // delivered would read the next pixel's.
    if (stride < 1 || nOut < 1 || (fr->planes > 2 && stride < 3)) return false;
    std::vector<T> in(size_t(n) * stride), out[2];
    for (int32_t v = 0; v < n; ++v)
        for (int32_t p = 0; p < stride; ++p) in[size_t(v) * stride + p] = T(v);

    FilterRecord row = *fr;
    row.inData = in.data();
    row.inRowBytes = int32_t(sizeof(T)) * stride * n;
    row.outRowBytes = int32_t(sizeof(T)) * nOut * n;
    Globals rowGlobals = *g;
    rowGlobals.filterRecord = &row;
    // Planes left alone keep what was there: two runs over different
    // contents tell them from the written ones.
    for (int32_t run = 0; run < 2; ++run) {
        out[run].assign(size_t(n) * nOut, run ? T(~T(0)) : T(0));
        row.outData = out[run].data();
        // Rect holds 16-bit edges: the row goes out in pieces that fit.
        for (int32_t first = 0; first < n; first += 16384) {
            const int32_t count = std::min(16384, n - first);
            row.inData = in.data() + size_t(first) * stride;
            row.outData = out[run].data() + size_t(first) * nOut;
            row.outRect = Rect{0, 0, 1, int16_t(count)};
            MapRowThroughPixelOutput(&rowGlobals, maps, cls, 0, static_cast<const uint8_t*>(row.inData), count);
        }
    }

    const bool colourSource = fr->planes > 2;
    const bool perChannel = GlueIsPerChannel(t->key.glueMode);
    t->entries = n;
    t->planes.clear();
    t->values.clear();
    for (int32_t p = 0; p < nOut; ++p) {
        int32_t written = 0;
        bool constant = true;
        for (int32_t v = 0; v < n; ++v) {
            const size_t i = size_t(v) * nOut + p;
            written += out[0][i] == out[1][i];
            constant = constant && out[0][i] == out[0][p];
        }
        if (written == 0) continue;
        if (written != n) return false;
        // A grey source: every plane follows the first sample. A colour
        // one: colour planes follow their own sample when channels do not
        // mix; other planes must be constant.
        int32_t source = 0;
        if (colourSource && !constant) {
            if (p > 2 || !perChannel) return false;
            source = p;
        }
        t->planes.push_back(PlaneTable{p, source});
        for (int32_t v = 0; v < n; ++v) t->values.push_back(out[0][size_t(v) * nOut + p]);
    }
    return true;
}

template <class T>
void LookUpRow(const RowTables& t, const T* in, T* out, int32_t width, int32_t stride, int32_t nOut) {
    const int32_t last = t.entries - 1;
    auto index = [last](T v) { return sizeof(T) == 1 ? int32_t(v) : std::min(int32_t(v), last); };
    const auto& pl = t.planes;
    // The common layout: three planes in and out, each by its own sample.
    if (stride == 3 && nOut == 3 && pl.size() == 3 && pl[0].sourcePlane == 0 && pl[1].sourcePlane == 1 &&
        pl[2].sourcePlane == 2 && pl[0].plane == 0 && pl[1].plane == 1 && pl[2].plane == 2) {
        const uint16_t* r = t.values.data();
        const uint16_t* gr = r + t.entries;
        const uint16_t* b = gr + t.entries;
        for (int32_t x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = T(r[index(in[0])]);
            out[1] = T(gr[index(in[1])]);
            out[2] = T(b[index(in[2])]);
        }
        return;
    }
    for (size_t k = 0; k < pl.size(); ++k) {
        const uint16_t* table = t.values.data() + k * size_t(t.entries);
        const T* s = in + pl[k].sourcePlane;
        T* d = out + pl[k].plane;
        for (int32_t x = 0; x < width; ++x) d[int64_t(x) * nOut] = T(table[index(s[int64_t(x) * stride])]);
    }
}

// The tables of the document being filtered, kept across rows and runs
// until anything they depend on changes.
RowTables& Tables() {
    static RowTables tables;
    return tables;
}

}  // namespace

void ProcessImage(Globals* g, TMaps* maps) {
    FilterRecord* fr = g->filterRecord;
    const DepthClass cls = ClassOf(fr);
    if (!fr->inData || !fr->outData) {
        g->result = memFullErr;
        return;
    }
    const int32_t row = g->renderRow;
    const int32_t mode = Word(g, kWordInvocationMode);

    // The dialog preview hands over the whole proxy at once; the host's
    // filtering buffer holds just the current row.
    const uint8_t* cursor = static_cast<const uint8_t*>(fr->inData);
    if (mode == kModeDialogPreview) cursor += int64_t(row) * fr->inRowBytes;

    if (!maps->built) BuildToneMaps(g, maps);

    const int32_t width = int32_t(fr->outRect.right) - fr->outRect.left;
    if (width < 1 || cls == DepthClass::kNone) return;

    if (mode == kModeHostFiltering && (cls == DepthClass::k8 || cls == DepthClass::k16)) {
        RowTables& t = Tables();
        const TableKey key = KeyOf(g, maps, cls);
        if (!t.valid || std::memcmp(&key, &t.key, sizeof key) != 0) {
            t.key = key;
            t.valid = cls == DepthClass::k8 ? BuildTables<uint8_t>(g, maps, cls, &t)
                                            : BuildTables<uint16_t>(g, maps, cls, &t);
        }
        if (t.valid) {
            if (cls == DepthClass::k8)
                LookUpRow(t, cursor, static_cast<uint8_t*>(fr->outData), width, key.stride, fr->planes);
            else
                LookUpRow(t, reinterpret_cast<const uint16_t*>(cursor), static_cast<uint16_t*>(fr->outData), width,
                          key.stride, fr->planes);
            return;
        }
    }
    MapRowThroughPixelOutput(g, maps, cls, row, cursor, width);
}
