#include "plugin.hpp"

#include <cerrno>
#include <cstring>

#include "memory.hpp"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <sys/stat.h>
#endif

namespace zdl {

// ---------------------------------------------------------------- loading

#if defined(_WIN32)

namespace {
std::string systemMessage(DWORD code) {
    char *text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = n ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}
}  // namespace

bool Library::open(const std::string &path, std::string &error) {
    // The full path, so that LoadLibraryEx searches nothing: neither the
    // current folder by a bare name nor the system folders.
    if (path.empty()) {
        error = "PLUGIN is an empty path";
        return false;
    }
    char full[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) {
        error = path + ": not a usable path";
        return false;
    }
    DWORD attributes = GetFileAttributesA(full);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = path + ": no such file";
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = path + ": a folder, not a library";
        return false;
    }
    // No message boxes from the loader: zdl reports on standard error.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error = path + ": not a loadable library (" + systemMessage(GetLastError()) + ")";
        return false;
    }
    handle_ = module;
    FARPROC proc = GetProcAddress(module, "GetZDLFunctions");
    if (proc == nullptr) {
        error = path + ": the library exports no GetZDLFunctions";
        return false;
    }
    entry_ = reinterpret_cast<GetZDLFunctionsProc>(reinterpret_cast<void (*)()>(proc));
    return true;
}

#else

bool Library::open(const std::string &path, std::string &error) {
    if (path.empty()) {
        error = "PLUGIN is an empty path";
        return false;
    }
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        error = path + (errno == ENOENT || errno == ENOTDIR
                            ? std::string(": no such file")
                            : ": " + std::string(std::strerror(errno)));
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = path + ": a folder, not a library";
        return false;
    }
    // dlopen looks a name without a slash up on the library search path;
    // with one it opens exactly that file.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *why = dlerror();
        error = path + ": not a loadable library" + (why ? std::string(" (") + why + ")" : "");
        return false;
    }
    dlerror();
    void *symbol = dlsym(handle_, "GetZDLFunctions");
    if (symbol == nullptr) {
        error = path + ": the library exports no GetZDLFunctions";
        return false;
    }
    entry_ = reinterpret_cast<GetZDLFunctionsProc>(symbol);
    return true;
}

#endif

// ---------------------------------------------------------------- the table

const char *ruleText(Rule rule) {
    switch (rule) {
    case ruleCount: return "count within the table's 20 slots";
    case ruleEntries: return "entries non-null and the element after the last null";
    case ruleRecords: return "entries and descriptors readable, each with a callback";
    case ruleDescriptorCount: return "descriptorCount 1";
    case ruleNames: return "entry and descriptor naming the same text";
    case ruleLabels: return "each label list holding argumentCount labels then a null pointer";
    case ruleTypeCodes: return "each type-code list ending in a zero word";
    case ruleReserved: return "reserved words zero";
    case ruleSecondCall: return "a second call giving the same table and the same bytes";
    case ruleTotal: break;
    }
    return "";
}

std::string Function::describe() const {
    std::string d = "function " + std::to_string(position);
    if (nameOk) d += " (" + name + ")";
    return d;
}

bool Table::holds() const {
    for (const RuleResult &r : rules)
        if (r.failures) return false;
    return true;
}

std::string Table::firstProblem() const {
    for (int i = 0; i < ruleTotal; ++i)
        if (rules[i].failures) return std::string(ruleText(Rule(i))) + ": " + rules[i].detail;
    return "";
}

const Function *Table::find(const std::string &name) const {
    for (const Function &f : functions)
        if (f.nameOk && f.name == name) return &f;
    return nullptr;
}

namespace {

std::string hexAddress(const void *p) {
    char text[2 + 2 * sizeof(void *) + 1];
    auto v = reinterpret_cast<std::uintptr_t>(p);
    static const char digits[] = "0123456789abcdef";
    int n = 2 * sizeof(void *);
    text[0] = '0';
    text[1] = 'x';
    for (int i = 0; i < n; ++i) text[2 + i] = digits[(v >> (4 * (n - 1 - i))) & 15];
    text[2 + n] = '\0';
    return text;
}

void fail(Table &t, Rule rule, const std::string &detail) {
    RuleResult &r = t.rules[rule];
    if (r.failures++ == 0) r.detail = detail;
}

const char *textProblem(TextStatus s) {
    return s == TextStatus::unreadable ? "unreadable" : "not NUL-terminated within 1024 bytes";
}

template <typename T>
void appendBytes(std::vector<unsigned char> &bytes, const T &value) {
    const auto *p = reinterpret_cast<const unsigned char *>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}

void appendText(std::vector<unsigned char> &bytes, const std::string &text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

// Everything one call of the entry function hands back, as bytes: the
// header (count, table address, the slots looked at) and each function's
// records, texts and lists.
struct Bytes {
    std::vector<unsigned char> header;
    std::vector<std::vector<unsigned char>> functions;
};

void readFunction(Table &t, Function &f, std::vector<unsigned char> &bytes) {
    if (!safeReadValue(f.entryAddress, f.entry)) {
        fail(t, ruleRecords, "function " + std::to_string(f.position) + ": its entry at " +
                                 hexAddress(f.entryAddress) + " is unreadable");
        return;
    }
    f.entryRead = true;
    appendBytes(bytes, f.entry);

    TextStatus s = safeReadText(f.entry.name, maxText, f.name);
    f.nameOk = s == TextStatus::ok;
    appendText(bytes, f.name);
    if (!f.nameOk)
        fail(t, ruleNames, f.describe() + ": the entry's name at " + hexAddress(f.entry.name) +
                               " is " + textProblem(s));

    if (f.entry.reserved[0] || f.entry.reserved[1] || f.entry.reserved[2])
        fail(t, ruleReserved, f.describe() + ": a reserved word of the entry is not zero");
    if (f.entry.descriptorCount != 1)
        fail(t, ruleDescriptorCount,
             f.describe() + ": descriptorCount " + std::to_string(f.entry.descriptorCount));

    if (f.entry.descriptor == nullptr) {
        fail(t, ruleRecords, f.describe() + ": a null descriptor");
        return;
    }
    if (!safeReadValue(f.entry.descriptor, f.descriptor)) {
        fail(t, ruleRecords, f.describe() + ": its descriptor at " +
                                 hexAddress(f.entry.descriptor) + " is unreadable");
        return;
    }
    f.descriptorRead = true;
    appendBytes(bytes, f.descriptor);
    const FunctionDescriptor &d = f.descriptor;
    if (d.callback == nullptr) fail(t, ruleRecords, f.describe() + ": a null callback");

    const uint32_t *reserved[] = {&d.reserved1[0], &d.reserved1[1], &d.reserved2[0],
                                  &d.reserved2[1], &d.reserved2[2], &d.reserved2[3]};
    for (const uint32_t *w : reserved)
        if (*w) {
            fail(t, ruleReserved, f.describe() + ": a reserved word of the descriptor is not zero");
            break;
        }

    s = safeReadText(d.name, maxText, f.descriptorName);
    f.descriptorNameOk = s == TextStatus::ok;
    appendText(bytes, f.descriptorName);
    if (!f.descriptorNameOk)
        fail(t, ruleNames, f.describe() + ": the descriptor's name at " + hexAddress(d.name) +
                               " is " + textProblem(s));
    else if (f.nameOk && f.name != f.descriptorName)
        fail(t, ruleNames, f.describe() + ": the descriptor names '" + f.descriptorName + "'");

    // Exactly argumentCount + 1 pointers: a list without its null pointer
    // is reported, never followed further.
    f.labelsOk = true;
    const std::string args = std::to_string(d.argumentCount) +
                             (d.argumentCount == 1 ? " argument" : " arguments");
    for (std::size_t i = 0; i <= d.argumentCount; ++i) {
        const char *label = nullptr;
        if (d.labels == nullptr || !safeReadValue(d.labels + i, label)) {
            fail(t, ruleLabels, f.describe() + " (" + args + "): " +
                                    (d.labels ? "label list unreadable at element " +
                                                    std::to_string(i)
                                              : std::string("a null label list")));
            f.labelsOk = false;
            break;
        }
        appendBytes(bytes, label);
        if (i == d.argumentCount) {
            if (label != nullptr) {
                fail(t, ruleLabels, f.describe() + " (" + args + "): element " +
                                        std::to_string(i) + " of the label list is " +
                                        hexAddress(label) + ", not a null pointer");
                f.labelsOk = false;
            }
            break;
        }
        std::string text;
        s = safeReadText(label, maxText, text);
        appendText(bytes, text);
        if (s != TextStatus::ok) {
            fail(t, ruleLabels, f.describe() + " (" + args + "): label " + std::to_string(i + 1) +
                                    " at " + hexAddress(label) + " is " +
                                    (label ? textProblem(s) : "a null pointer"));
            f.labelsOk = false;
            break;
        }
        f.labels.push_back(std::move(text));
    }

    f.typeCodesOk = false;
    for (std::size_t i = 0; i < maxTypeCodes; ++i) {
        uint32_t code = 0;
        if (d.typeCodes == nullptr || !safeReadValue(d.typeCodes + i, code)) {
            fail(t, ruleTypeCodes,
                 f.describe() + ": " +
                     (d.typeCodes ? "the type-code list is unreadable at word " +
                                        std::to_string(i) + ", before any zero word"
                                  : std::string("a null type-code list")));
            break;
        }
        appendBytes(bytes, code);
        if (code == 0) {
            f.typeCodesOk = true;
            break;
        }
        f.typeCodes.push_back(code);
    }
    if (!f.typeCodesOk && f.typeCodes.size() == maxTypeCodes)
        fail(t, ruleTypeCodes, f.describe() + ": no zero word within " +
                                   std::to_string(maxTypeCodes) + " type codes");
}

Table readOnce(GetZDLFunctionsProc entry, Bytes &bytes) {
    Table t;
    // A value no plug-in can leave by chance: the count must be written.
    int32_t count = INT32_MIN;
    FunctionEntry **table = nullptr;
    entry(&count, &table);
    t.count = count;
    t.address = table;
    appendBytes(bytes.header, count);
    appendBytes(bytes.header, table);

    if (count < 0 || count > ZDL_TABLE_SLOTS)
        fail(t, ruleCount, count == INT32_MIN ? std::string("the count was not written")
                                              : "count " + std::to_string(count));
    else
        t.rules[ruleCount].detail = std::to_string(count) + (count == 1 ? " function" : " functions");

    // The slots in use, and the one after them when the table has it. A
    // count past 20 is not followed past the 20th slot; a count below zero
    // says nothing about any slot.
    int used = count < 0 ? 0 : count > ZDL_TABLE_SLOTS ? ZDL_TABLE_SLOTS : count;
    int looked = count < 0 ? 0 : used < ZDL_TABLE_SLOTS ? used + 1 : used;
    if (table == nullptr) {
        if (looked > 0) fail(t, ruleEntries, "a null table");
        return t;
    }
    for (int i = 0; i < looked; ++i) {
        FunctionEntry *slot = nullptr;
        if (!safeReadValue(table + i, slot)) {
            fail(t, ruleEntries, "element " + std::to_string(i) + " of the table at " +
                                     hexAddress(table) + " is unreadable");
            break;
        }
        appendBytes(bytes.header, slot);
        if (i == used) {
            if (slot != nullptr)
                fail(t, ruleEntries, "element " + std::to_string(i) +
                                         ", after the last function, is not null");
            break;
        }
        if (slot == nullptr) {
            fail(t, ruleEntries, "element " + std::to_string(i) + " (function " +
                                     std::to_string(i + 1) + ") is null");
            continue;
        }
        Function f;
        f.position = i + 1;
        f.entryAddress = slot;
        bytes.functions.emplace_back();
        readFunction(t, f, bytes.functions.back());
        t.functions.push_back(std::move(f));
    }
    return t;
}

}  // namespace

Table readTable(GetZDLFunctionsProc entry) {
    Bytes first, second;
    Table t = readOnce(entry, first);
    Table again = readOnce(entry, second);
    if (again.count != t.count) {
        fail(t, ruleSecondCall, "the second call gave count " + std::to_string(again.count) +
                                    ", the first " + std::to_string(t.count));
    } else if (again.address != t.address) {
        fail(t, ruleSecondCall, "the second call gave the table at " + hexAddress(again.address) +
                                    ", the first at " + hexAddress(t.address));
    } else if (first.header != second.header || first.functions.size() != second.functions.size()) {
        fail(t, ruleSecondCall, "the second call gave different table elements");
    } else {
        for (std::size_t i = 0; i < first.functions.size(); ++i)
            if (first.functions[i] != second.functions[i])
                fail(t, ruleSecondCall,
                     t.functions[i].describe() + ": different bytes after the second call");
    }
    return t;
}

}  // namespace zdl
