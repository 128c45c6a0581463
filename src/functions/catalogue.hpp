// The catalogue: the plug-in's functions in table order, one row each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zdl.h"

namespace tamberlo {

struct CatalogueRow {
    const char *name;
    FunctionCallback routine;
    uint16_t argumentCount;
    LabelList labels;
    TypeCodeList typeCodes;
};

inline constexpr std::size_t catalogueRows = 7;

extern const CatalogueRow catalogue[catalogueRows];

}  // namespace tamberlo
