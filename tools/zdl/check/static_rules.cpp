#include "check/static_rules.hpp"

#include <climits>

#include "report/escape.hpp"

namespace zdl {

namespace {

const char *textProblem(TextStatus s) {
    return s == TextStatus::unreadable ? "unreadable" : "not NUL-terminated within 1024 bytes";
}

void judgeCount(const Snapshot &t, Verdict &v) {
    if (t.count < 0 || t.count > ZDL_TABLE_SLOTS)
        // zdl sets the count to INT32_MIN before the call: that value is
        // either what the plug-in wrote or no write at all.
        v.fail(ruleCount, t.count == INT32_MIN ? std::string("count -2147483648, or the count was not written")
                                               : "count " + std::to_string(t.count));
    else
        v.results[ruleCount].hold(std::to_string(t.count) + (t.count == 1 ? " function" : " functions"));
}

void judgeSlots(const Snapshot &t, Verdict &v) {
    if (t.address == nullptr) {
        if (t.looked > 0) v.fail(ruleEntries, "a null table");
        return;
    }
    for (std::size_t i = 0; i < t.slots.size(); ++i) {
        if (int(i) == t.used) {
            if (t.slots[i] != nullptr)
                v.fail(ruleEntries,
                       "element " + std::to_string(i) + ", after the last function, is not null");
        } else if (t.slots[i] == nullptr) {
            v.fail(ruleEntries, "element " + std::to_string(i) + " (function " +
                                    std::to_string(i + 1) + ") is null");
        }
    }
    if (t.unreadableSlot >= 0)
        v.fail(ruleEntries, "element " + std::to_string(t.unreadableSlot) + " of the table at " +
                                hexAddress(t.address) + " is unreadable");
}

void judgeLabels(const Function &f, Verdict &v) {
    const FunctionDescriptor &d = f.descriptor;
    const std::string head = f.describe() + " (" + std::to_string(d.argumentCount) +
                             (d.argumentCount == 1 ? " argument" : " arguments") + "): ";
    switch (f.labelsEnd) {
    case LabelsEnd::complete:
    case LabelsEnd::capped: break;
    case LabelsEnd::nullList: v.fail(ruleLabels, head + "a null label list"); break;
    case LabelsEnd::unreadable:
        v.fail(ruleLabels, head + "label list unreadable at element " + std::to_string(f.labelsAt));
        break;
    case LabelsEnd::notNull:
        v.fail(ruleLabels, head + "element " + std::to_string(f.labelsAt) +
                               " of the label list is " + hexAddress(f.strayLabel) +
                               ", not a null pointer");
        break;
    case LabelsEnd::badLabel:
        v.fail(ruleLabels, head + "label " + std::to_string(f.labelsAt + 1) + " at " +
                               hexAddress(f.strayLabel) + " is " +
                               (f.strayLabel ? textProblem(f.strayLabelStatus) : "a null pointer"));
        break;
    }
}

void judgeTypeCodes(const Function &f, Verdict &v) {
    switch (f.codesEnd) {
    case CodesEnd::zero:
    case CodesEnd::capped: break;
    case CodesEnd::nullList: v.fail(ruleTypeCodes, f.describe() + ": a null type-code list"); break;
    case CodesEnd::unreadable:
        v.fail(ruleTypeCodes, f.describe() + ": the type-code list is unreadable at word " +
                                  std::to_string(f.codesAt) + ", before any zero word");
        break;
    case CodesEnd::tooLong:
        v.fail(ruleTypeCodes, f.describe() + ": no zero word within " +
                                  std::to_string(maxTypeCodes) + " type codes");
        break;
    }
}

void judgeHostValues(const Function &f, Verdict &v) {
    const FunctionDescriptor &d = f.descriptor;
    const std::vector<uint32_t> &c = f.typeCodes;
    const bool usual = c.size() >= 1 && c.size() <= 2 && c[0] == ZDL_TYPE_DOUBLE &&
                       (c.size() == 1 || c[1] == ZDL_TYPE_DOUBLE);
    if (d.typeCode != ZDL_TYPE_DOUBLE || (f.typeCodesOk && !usual)) {
        std::string codes;
        for (uint32_t code : c) codes += (codes.empty() ? "" : ", ") + std::to_string(code);
        v.fail(noteTypeCodes, f.describe() + ": typeCode " + std::to_string(d.typeCode) +
                                  ", type codes " + (codes.empty() ? "none" : codes));
    }
    if (d.auxiliary != 0)
        v.fail(noteAuxiliary, f.describe() + ": auxiliary " + std::to_string(d.auxiliary));
}

void judgeFunction(const Function &f, bool capped, Verdict &v) {
    if (!f.entryRead) {
        v.fail(ruleRecords, "function " + std::to_string(f.position) + ": its entry at " +
                                hexAddress(f.entryAddress) + " is unreadable");
        return;
    }
    if (!f.nameOk)
        v.fail(ruleNames, f.describe() + ": the entry's name at " + hexAddress(f.entry.name) +
                              " is " + textProblem(f.nameStatus));
    if (f.entry.reserved[0] || f.entry.reserved[1] || f.entry.reserved[2])
        v.fail(ruleReserved, f.describe() + ": a reserved word of the entry is not zero");
    if (f.entry.descriptorCount != 1)
        v.fail(ruleDescriptorCount,
               f.describe() + ": descriptorCount " + std::to_string(f.entry.descriptorCount));
    if (f.entry.descriptor == nullptr) {
        v.fail(ruleRecords, f.describe() + ": a null descriptor");
        return;
    }
    if (!f.descriptorRead) {
        v.fail(ruleRecords, f.describe() + ": its descriptor at " +
                                hexAddress(f.entry.descriptor) + " is unreadable");
        return;
    }
    const FunctionDescriptor &d = f.descriptor;
    if (d.callback == nullptr) v.fail(ruleRecords, f.describe() + ": a null callback");
    const uint32_t reserved[] = {d.reserved1[0], d.reserved1[1], d.reserved2[0],
                                 d.reserved2[1], d.reserved2[2], d.reserved2[3]};
    for (uint32_t w : reserved)
        if (w) {
            v.fail(ruleReserved, f.describe() + ": a reserved word of the descriptor is not zero");
            break;
        }
    if (!f.descriptorNameOk)
        v.fail(ruleNames, f.describe() + ": the descriptor's name at " + hexAddress(d.name) +
                              " is " + textProblem(f.descriptorNameStatus));
    else if (f.nameOk && f.name != f.descriptorName)
        v.fail(ruleNames, f.describe() + ": the descriptor names '" + f.descriptorName + "'");
    judgeHostValues(f, v);
    if (capped) return;  // its lists were not read to the end
    judgeLabels(f, v);
    judgeTypeCodes(f, v);
}

void judgeBounds(const Snapshot &t, Verdict &v) {
    if (t.cappedAt == 0) return;
    std::string where = "function " + std::to_string(t.cappedAt);
    for (const Function &f : t.functions)
        if (f.position == t.cappedAt) where = f.describe();
    v.fail(ruleBounded, where + ": past " +
                            (t.textBytes > maxTableText
                                 ? std::to_string(maxTableText / 1024) + " KiB of text"
                                 : std::to_string(maxTableElements) + " list elements") +
                            "; reading stopped there");
}

void judgeDuplicates(const Snapshot &t, Verdict &v) {
    for (std::size_t i = 0; i < t.functions.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (t.functions[i].nameOk && t.functions[k].nameOk &&
                t.functions[i].name == t.functions[k].name) {
                v.fail(noteDuplicateNames, t.functions[i].describe() + ": the name of function " +
                                               std::to_string(t.functions[k].position));
                break;
            }
}

void judgeSecondCall(const Snapshot &first, const Snapshot &second, Verdict &v) {
    if (second.count != first.count) {
        v.fail(ruleSecondCall, "the second call gave count " + std::to_string(second.count) +
                                   ", the first " + std::to_string(first.count));
    } else if (second.address != first.address) {
        v.fail(ruleSecondCall, "the second call gave the table at " + hexAddress(second.address) +
                                   ", the first at " + hexAddress(first.address));
    } else if (first.headerBytes != second.headerBytes ||
               first.functionBytes.size() != second.functionBytes.size()) {
        v.fail(ruleSecondCall, "the second call gave different table elements");
    } else {
        for (std::size_t i = 0; i < first.functionBytes.size(); ++i)
            if (first.functionBytes[i] != second.functionBytes[i])
                v.fail(ruleSecondCall,
                       first.functions[i].describe() + ": different bytes after the second call");
    }
}

}  // namespace

void judgeStatic(const Snapshot &first, const Snapshot &second, Verdict &verdict) {
    verdict.results[ruleEntryRuns].hold();
    judgeCount(first, verdict);
    judgeSlots(first, verdict);
    for (const Function &f : first.functions) judgeFunction(f, f.position == first.cappedAt, verdict);
    judgeBounds(first, verdict);
    judgeDuplicates(first, verdict);
    // The second call is not judged past the limits: it was read no further.
    if (first.cappedAt == 0) judgeSecondCall(first, second, verdict);
    verdict.holdRest(ruleCount, noteDuplicateNames);
    if (first.cappedAt) verdict.results[ruleSecondCall].skip("not compared past the limits");
}

Table readTable(GetZDLFunctionsProc entry) {
    Table t;
    t.snapshot = readSnapshot(entry);
    Snapshot second = readSnapshot(entry);
    judgeStatic(t.snapshot, second, t.verdict);
    return t;
}

}  // namespace zdl
