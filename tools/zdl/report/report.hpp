// What list and check print, as text for a person and as JSON.
#pragma once

#include <string>

#include "check/registry.hpp"
#include "table/table.hpp"

namespace zdl {

// list: the functions in table order.
std::string listText(const std::string &path, const Snapshot &table);
std::string listJson(const std::string &path, const Snapshot &table);

// check: one line per rule, "ok" or "FAIL", its text and the first offence.
std::string checkText(const Verdict &verdict);

}  // namespace zdl
