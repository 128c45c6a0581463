// A plug-in as the host sees it: a shared library opened by path, its entry
// function, and the table it hands back, read defensively and held against
// the rules of the host interface.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zdl.h"

namespace zdl {

// The shared library. PLUGIN is always a path: a bare name is taken
// relative to the current folder, never looked up on the library search path.
// The library stays loaded until the process ends: its records live as long
// as its image, and zdl exits right after its work.
class Library {
public:

    // Opens the file and resolves GetZDLFunctions. False with a message in
    // `error` (the file missing, not a loadable library, no entry function).
    bool open(const std::string &path, std::string &error);
    GetZDLFunctionsProc entry() const { return entry_; }

private:
    void *handle_ = nullptr;
    GetZDLFunctionsProc entry_ = nullptr;
};

// Longest name or label read, in bytes before the NUL.
inline constexpr std::size_t maxText = 1024;
// Most type codes looked at before the zero word.
inline constexpr std::size_t maxTypeCodes = 256;

// One function of the table, copied out of the plug-in's memory.
struct Function {
    int position = 0;                  // 1-based table position
    const FunctionEntry *entryAddress = nullptr;
    bool entryRead = false;
    FunctionEntry entry{};
    bool descriptorRead = false;
    FunctionDescriptor descriptor{};
    bool nameOk = false;               // entry's name readable text within maxText
    std::string name;
    bool descriptorNameOk = false;
    std::string descriptorName;
    bool labelsOk = false;             // argumentCount readable labels, then null
    std::vector<std::string> labels;
    bool typeCodesOk = false;          // codes then a zero word, within maxTypeCodes
    std::vector<uint32_t> typeCodes;

    // "entry 3 (KEX_Cel2Far)", or "entry 3" while the name is unknown.
    std::string describe() const;
    // Everything a call needs is there.
    bool callable() const { return descriptorRead && nameOk && labelsOk && descriptor.callback; }
};

// The rules of the host interface, one line each in `zdl check`.
enum Rule {
    ruleCount,            // count within the table's 20 slots
    ruleEntries,          // entries non-null and the element after the last null
    ruleRecords,          // entries and descriptors readable, each with a callback
    ruleDescriptorCount,  // descriptorCount 1
    ruleNames,            // entry and descriptor naming the same text
    ruleLabels,           // argumentCount labels then a null pointer
    ruleTypeCodes,        // type-code lists ending in a zero word
    ruleReserved,         // reserved words zero
    ruleSecondCall,       // a second call giving the same table and the same bytes
    ruleTotal
};

const char *ruleText(Rule rule);

struct RuleResult {
    int failures = 0;
    std::string detail;  // the first failure, or a note when the rule holds
};

// The table a plug-in hands back, as read and as judged.
struct Table {
    int32_t count = 0;
    FunctionEntry *const *address = nullptr;
    std::vector<Function> functions;  // the slots looked at, in table order
    std::array<RuleResult, ruleTotal> rules{};

    bool holds() const;
    // The first broken rule as one sentence, for the commands that refuse.
    std::string firstProblem() const;
    // The function of that name, or null.
    const Function *find(const std::string &name) const;
};

// Calls the entry function twice and reads and judges what it hands back.
// Never reads past the table's 20 slots, and reads every byte the plug-in
// points to through safeRead.
Table readTable(GetZDLFunctionsProc entry);

}  // namespace zdl
