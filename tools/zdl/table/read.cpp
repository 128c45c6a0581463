#include <climits>

#include "host/interpose.hpp"
#include "table/table.hpp"

namespace zdl {

std::string Function::describe() const {
    std::string d = "function " + std::to_string(position);
    if (nameOk) d += " (" + name + ")";
    return d;
}

const Function *Snapshot::find(const std::string &name) const {
    for (const Function &f : functions)
        if (f.nameOk && f.name == name) return &f;
    return nullptr;
}

namespace {

template <typename T>
void appendBytes(std::vector<unsigned char> &bytes, const T &value) {
    const auto *p = reinterpret_cast<const unsigned char *>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}

void appendText(std::vector<unsigned char> &bytes, const std::string &text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

// Counts what a reading takes; false once past the table's limits.
bool take(Snapshot &t, std::size_t text, std::size_t elements) {
    t.textBytes += text;
    t.elements += elements;
    return t.textBytes <= maxTableText && t.elements <= maxTableElements;
}

void readLabels(Snapshot &t, Function &f, std::vector<unsigned char> &bytes) {
    // Exactly argumentCount + 1 pointers: a list without its null pointer
    // is reported, never followed further.
    const FunctionDescriptor &d = f.descriptor;
    for (std::size_t i = 0; i <= d.argumentCount; ++i) {
        const char *label = nullptr;
        if (!take(t, 0, 1)) {
            f.labelsEnd = LabelsEnd::capped;
            return;
        }
        if (d.labels == nullptr) {
            f.labelsEnd = LabelsEnd::nullList;
            return;
        }
        if (!safeReadValue(d.labels + i, label)) {
            f.labelsEnd = LabelsEnd::unreadable;
            f.labelsAt = i;
            return;
        }
        appendBytes(bytes, label);
        if (i == d.argumentCount) {
            f.labelsAt = i;
            f.strayLabel = label;
            f.labelsEnd = label ? LabelsEnd::notNull : LabelsEnd::complete;
            f.labelsOk = label == nullptr;
            return;
        }
        std::string text;
        TextStatus s = safeReadText(label, maxText, text);
        appendText(bytes, text);
        if (!take(t, text.size(), 0)) {
            f.labelsEnd = LabelsEnd::capped;
            return;
        }
        if (s != TextStatus::ok) {
            f.labelsEnd = LabelsEnd::badLabel;
            f.labelsAt = i;
            f.strayLabel = label;
            f.strayLabelStatus = s;
            return;
        }
        f.labels.push_back(std::move(text));
        f.labelAddresses.push_back(label);
    }
}

void readTypeCodes(Snapshot &t, Function &f, std::vector<unsigned char> &bytes) {
    const FunctionDescriptor &d = f.descriptor;
    f.codesEnd = CodesEnd::tooLong;
    for (std::size_t i = 0; i < maxTypeCodes; ++i) {
        uint32_t code = 0;
        if (!take(t, 0, 1)) {
            f.codesEnd = CodesEnd::capped;
            return;
        }
        if (d.typeCodes == nullptr) {
            f.codesEnd = CodesEnd::nullList;
            return;
        }
        if (!safeReadValue(d.typeCodes + i, code)) {
            f.codesEnd = CodesEnd::unreadable;
            f.codesAt = i;
            return;
        }
        appendBytes(bytes, code);
        if (code == 0) {
            f.codesEnd = CodesEnd::zero;
            f.typeCodesOk = true;
            return;
        }
        f.typeCodes.push_back(code);
    }
}

// False once reading stopped at the table's limits.
bool readFunction(Snapshot &t, Function &f, std::vector<unsigned char> &bytes) {
    if (!safeReadValue(f.entryAddress, f.entry)) return true;
    f.entryRead = true;
    appendBytes(bytes, f.entry);

    f.nameStatus = safeReadText(f.entry.name, maxText, f.name);
    f.nameOk = f.nameStatus == TextStatus::ok;
    appendText(bytes, f.name);
    if (!take(t, f.name.size(), 0)) return false;

    if (f.entry.descriptor == nullptr || !safeReadValue(f.entry.descriptor, f.descriptor)) return true;
    f.descriptorRead = true;
    appendBytes(bytes, f.descriptor);

    f.descriptorNameStatus = safeReadText(f.descriptor.name, maxText, f.descriptorName);
    f.descriptorNameOk = f.descriptorNameStatus == TextStatus::ok;
    appendText(bytes, f.descriptorName);
    if (!take(t, f.descriptorName.size(), 0)) return false;

    readLabels(t, f, bytes);
    if (f.labelsEnd == LabelsEnd::capped) return false;
    readTypeCodes(t, f, bytes);
    return f.codesEnd != CodesEnd::capped;
}

}  // namespace

Snapshot readSnapshot(GetZDLFunctionsProc entry) {
    Snapshot t;
    // A value no plug-in can leave by chance: the count must be written.
    int32_t count = INT32_MIN;
    FunctionEntry **table = nullptr;
    {
        interpose::Running running("GetZDLFunctions");
        entry(&count, &table);
    }
    t.count = count;
    t.address = table;
    appendBytes(t.headerBytes, count);
    appendBytes(t.headerBytes, table);

    // The slots in use, and the one after them when the table has it. A
    // count past 20 is not followed past the 20th slot; a count below zero
    // says nothing about any slot.
    t.used = count < 0 ? 0 : count > ZDL_TABLE_SLOTS ? ZDL_TABLE_SLOTS : count;
    t.looked = count < 0 ? 0 : t.used < ZDL_TABLE_SLOTS ? t.used + 1 : t.used;
    if (table == nullptr) return t;
    for (int i = 0; i < t.looked; ++i) {
        FunctionEntry *slot = nullptr;
        if (!safeReadValue(table + i, slot)) {
            t.unreadableSlot = i;
            break;
        }
        appendBytes(t.headerBytes, slot);
        t.slots.push_back(slot);
        if (i == t.used) break;
        if (slot == nullptr) continue;
        Function f;
        f.position = i + 1;
        f.entryAddress = slot;
        t.functionBytes.emplace_back();
        bool within = readFunction(t, f, t.functionBytes.back());
        t.functions.push_back(std::move(f));
        if (!within) {
            t.cappedAt = i + 1;
            break;
        }
    }
    return t;
}

}  // namespace zdl
