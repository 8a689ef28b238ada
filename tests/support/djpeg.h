// A JPEG stream read back by djpeg, a reader nobody here wrote.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_command.h"

namespace testsupport {

// A binary PPM (P6, maxval 255) as RGB bytes; empty when it is not one.
inline std::vector<uint8_t> ReadPPM(const std::string& path, int32_t* width, int32_t* height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> *width >> *height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255) return {};
    std::vector<uint8_t> rgb(size_t(*width) * size_t(*height) * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    return in ? rgb : std::vector<uint8_t>{};
}

// Writes the stream to jpegPath (kept, for a look at it) and answers djpeg's
// decoding of it as RGB bytes with its size; empty when djpeg refuses it.
inline std::vector<uint8_t> DjpegDecode(const std::vector<uint8_t>& stream, const std::string& jpegPath,
                                        int32_t* width, int32_t* height) {
    *width = *height = 0;
    {
        std::ofstream out(jpegPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
    }
    const std::string ppm = jpegPath + ".ppm";
    if (RunCommand("djpeg -pnm -outfile '" + ppm + "' '" + jpegPath + "'") != 0) return {};
    return ReadPPM(ppm, width, height);
}

// The mean absolute difference of two pictures' bytes (of the shorter length).
inline double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    if (n == 0) return 1e9;
    int64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return double(sum) / double(n);
}

}  // namespace testsupport
