// The static rules: the table as read, held against the host interface.
#pragma once

#include "check/registry.hpp"
#include "table/table.hpp"

namespace zdl {

// Judges the table of the first call, and the second call against it.
void judgeStatic(const Snapshot &first, const Snapshot &second, Verdict &verdict);

// Both calls of the entry function, read and judged: what list and call use.
struct Table {
    Snapshot snapshot;
    Verdict verdict;
};
Table readTable(GetZDLFunctionsProc entry);

}  // namespace zdl
