// The table a plug-in hands back, copied out of the plug-in's memory as it
// was found: what could be read, and where and how reading stopped. Judging
// it against the host interface is the business of check/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/memory.hpp"
#include "zdl.h"

namespace zdl {

// Longest name or label read, in bytes before the NUL.
inline constexpr std::size_t maxText = 1024;
// Most type codes looked at before the zero word.
inline constexpr std::size_t maxTypeCodes = 256;
// What one reading of a table may take in all: the bytes of its texts
// (names and labels) and the elements of its lists (label pointers and type
// codes). A table past either is refused, and reading stops there, so that
// a hostile table costs zdl a few hundred KiB at most.
inline constexpr std::size_t maxTableText = 256 * 1024;
inline constexpr std::size_t maxTableElements = 4096;

// How reading a label list ended.
enum class LabelsEnd {
    complete,    // argumentCount labels, then a null pointer
    nullList,    // the list pointer is null
    unreadable,  // element `labelsAt` of the list cannot be read
    notNull,     // element argumentCount is `strayLabel`, not a null pointer
    badLabel,    // label `labelsAt` (0-based) at `strayLabel` is not readable text
    capped,      // reading stopped at the table's limits
};

// How reading a type-code list ended.
enum class CodesEnd {
    zero,        // codes, then a zero word
    nullList,    // the list pointer is null
    unreadable,  // word `codesAt` cannot be read, before any zero word
    tooLong,     // no zero word within maxTypeCodes codes
    capped,      // reading stopped at the table's limits
};

// One function of the table.
struct Function {
    int position = 0;  // 1-based table position
    const FunctionEntry *entryAddress = nullptr;
    bool entryRead = false;
    FunctionEntry entry{};
    TextStatus nameStatus = TextStatus::unreadable;
    bool nameOk = false;  // entry's name readable text within maxText
    std::string name;
    bool descriptorRead = false;
    FunctionDescriptor descriptor{};
    TextStatus descriptorNameStatus = TextStatus::unreadable;
    bool descriptorNameOk = false;
    std::string descriptorName;
    LabelsEnd labelsEnd = LabelsEnd::nullList;
    std::size_t labelsAt = 0;
    const char *strayLabel = nullptr;
    TextStatus strayLabelStatus = TextStatus::ok;
    bool labelsOk = false;  // argumentCount readable labels, then null
    std::vector<std::string> labels;
    std::vector<const char *> labelAddresses;  // where each label read lies
    CodesEnd codesEnd = CodesEnd::nullList;
    std::size_t codesAt = 0;
    bool typeCodesOk = false;  // codes then a zero word, within maxTypeCodes
    std::vector<uint32_t> typeCodes;

    // "function 3 (KEX_Cel2Far)", or "function 3" while the name is unknown.
    std::string describe() const;
    // Everything a call needs is there.
    bool callable() const { return descriptorRead && nameOk && labelsOk && descriptor.callback; }
};

// One call of the entry function and everything read after it.
struct Snapshot {
    int32_t count = 0;  // INT32_MIN when the entry function did not write it
    FunctionEntry *const *address = nullptr;
    int used = 0;    // slots in use: the count within 0..20
    int looked = 0;  // slots looked at: those in use and the one after them
    std::vector<FunctionEntry *> slots;  // the slots read, in order
    int unreadableSlot = -1;             // the slot that could not be read, or -1
    std::vector<Function> functions;     // one per non-null slot in use, in table order
    std::size_t textBytes = 0;           // read so far, against maxTableText
    std::size_t elements = 0;            // read so far, against maxTableElements
    int cappedAt = 0;                    // the position of the function reading stopped in, or 0

    // Every byte read, for comparing two calls: the header (count, table
    // address, the slots) and each function's records, texts and lists.
    std::vector<unsigned char> headerBytes;
    std::vector<std::vector<unsigned char>> functionBytes;

    // The function of that name (the first one), or null.
    const Function *find(const std::string &name) const;
};

// Calls the entry function once and reads what it hands back. Never reads
// past the table's 20 slots, and reads every byte the plug-in points to
// through safeRead.
Snapshot readSnapshot(GetZDLFunctionsProc entry);

}  // namespace zdl
