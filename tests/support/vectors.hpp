// Model-derived test vectors: inputs with the model's result, written by the
// native build (which has the model) and replayed by every build.
//
// File: the 8 bytes "TMBVEC2\n", then records of 32 bytes, little-endian:
//   uint8  function (Fn), uint8 rounding mode (index into roundingModes),
//   uint16 reserved, uint32 reserved,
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
    uint16_t reserved16;
    uint32_t reserved32;
    double x, y, expected;
};
static_assert(sizeof(Vector) == 32);

inline constexpr char vectorMagic[8] = {'T', 'M', 'B', 'V', 'E', 'C', '2', '\n'};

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
