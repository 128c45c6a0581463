// compare's record: the inputs of a run and one plug-in's results, in a
// text file that any build reads, so that a plug-in on one platform can be
// held against one on another.
//
//   zdl compare record 1
//   seed 123456789
//   settings nearest/53 up/53 down/53 zero/53
//   function KEX_PolarR 2 442
//   0x1p+0 -0x0p+0 : 0x1p+0 0x1p+0 0x1p+0 0x1p+0
//   ...
//   end
//
// Every number is a hexadecimal float as zdl call --hex prints it (NaNs
// with their sign and payload). A call's line holds its arguments, a colon
// and its result under each setting of the settings line, in that order;
// a setting is a rounding mode and the x87 precision it ran at (53 on every
// build without one). A name holds no byte outside printable ASCII and no
// %: those are written %XX.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/inputs.hpp"

namespace zdl {

struct RecordedFunction {
    std::string name;
    Inputs inputs;
    std::vector<std::uint64_t> results;  // per call, one per setting
};

struct Record {
    std::uint64_t seed = 0;
    std::vector<Setting> settings;
    std::vector<RecordedFunction> functions;
};

// False with the message when the file cannot be written in full.
bool writeRecord(const std::string &path, const Record &record, std::string &problem);
// False with the message ("FILE line 7: ...") when the file cannot be read
// or breaks the format.
bool readRecord(const std::string &path, Record &record, std::string &problem);

}  // namespace zdl
