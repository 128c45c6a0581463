// GetZDLFunctions: fills the function records from the catalogue and hands
// the host the table.
//
// The records and the table are zero at load and written only here. Each
// call writes the same values into the same places, so a host may call it
// again, one thread at a time, while nobody reads the table.
#include <cstdint>

#include "functions/catalogue.hpp"
#include "zdl.h"

namespace {

using tamberlo::catalogue;
using tamberlo::catalogueRows;

FunctionDescriptor descriptors[catalogueRows];
FunctionEntry entries[catalogueRows];
FunctionEntry *functionTable[ZDL_TABLE_SLOTS];

}  // namespace

extern "C" void ZDL_CALL GetZDLFunctions(int32_t *count, FunctionEntry ***table) {
    *count = 0;
    for (std::size_t i = 0; i < catalogueRows; ++i) {
        const tamberlo::CatalogueRow &row = catalogue[i];

        FunctionDescriptor &descriptor = descriptors[i];
        descriptor.name = row.name;
        descriptor.callback = row.routine;
        descriptor.typeCode = ZDL_TYPE_DOUBLE;
        descriptor.argumentCount = row.argumentCount;
        descriptor.auxiliary = 0;
        descriptor.labels = row.labels;
        descriptor.typeCodes = row.typeCodes;

        FunctionEntry &entry = entries[i];
        entry.name = row.name;
        entry.descriptorCount = 1;
        entry.descriptor = &descriptor;

        functionTable[*count] = &entry;
        *count += 1;
    }
    *table = functionTable;
}
