// What list and check print, as text for a person and as JSON.
#pragma once

#include <string>

#include "check/registry.hpp"
#include "table/table.hpp"

namespace zdl {

// list: the functions in table order.
std::string listText(const std::string &path, const Snapshot &table);
std::string listJson(const std::string &path, const Snapshot &table);

// check: one line per rule, "ok", "FAIL", "note" or "skip", its text and
// the first offence (or the remark, or why it was skipped).
std::string checkText(const Verdict &verdict);
// The same as one JSON document, with each rule's id, and the exit status.
std::string checkJson(const std::string &path, const Verdict &verdict, int status);
// "ok", "fail", "note" or "skipped".
const char *statusWord(const Verdict &verdict, Rule rule);

}  // namespace zdl
