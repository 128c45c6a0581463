// Model-derived test vectors: inputs with the model's result, written by the
// native build (which has the model) and replayed by every build.
//
// File: the 8 bytes "TMBVEC2\n", then records of 32 bytes, little-endian:
//   uint8  function (Fn), uint8 rounding mode (index into roundingModes),
//   uint16 x87 precision control in significand bits (53; 24 or 64 in the
//   precision vectors, which only the 32-bit Windows build replays),
//   uint32 set: 0, or 1 for the exact small quotients (exactQuotientAngles
//   in model/hard_angles.hpp), which the replays and benchmarks count apart,
//   double x, double y, double expected.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "functions.hpp"

namespace tamberlo::test {

struct Vector {
    uint8_t fn;
    uint8_t mode;
    uint16_t precision;
    uint32_t set;
    double x, y, expected;
};
inline constexpr uint32_t exactQuotientSet = 1;
static_assert(sizeof(Vector) == 32);

inline constexpr char vectorMagic[8] = {'T', 'M', 'B', 'V', 'E', 'C', '2', '\n'};

// Writes the whole file; false with errno set on failure.
inline bool writeVectors(const char *path, const std::vector<Vector> &vectors) {
    std::FILE *file = std::fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(vectorMagic, 1, 8, file) == 8 &&
        std::fwrite(vectors.data(), sizeof(Vector), vectors.size(), file) == vectors.size();
    return std::fclose(file) == 0 && written;
}

// Reads the whole file; an empty result with `error` set on failure.
inline std::vector<Vector> readVectors(const std::string &path, std::string &error) {
    std::vector<Vector> out;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return out;
    }
    char magic[8];
    if (std::fread(magic, 1, 8, f) != 8 || std::memcmp(magic, vectorMagic, 8) != 0) {
        error = path + " is not a vector file";
        std::fclose(f);
        return out;
    }
    Vector v;
    while (std::fread(&v, sizeof v, 1, f) == 1) out.push_back(v);
    std::fclose(f);
    return out;
}

}  // namespace tamberlo::test
