// Loads a plug-in the way the host does: open the library by path (zdl's own
// loader), resolve GetZDLFunctions by name, call it and read the table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/library.hpp"
#include "zdl.h"

namespace tamberlo::test {

class Plugin {
public:
    explicit Plugin(const std::string &path);
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    bool loaded() const { return library_.loaded() && entry_ != nullptr; }
    const std::string &error() const { return error_; }

    // Calls GetZDLFunctions again and returns what it handed back.
    void refresh();
    GetZDLFunctionsProc entryPoint() const { return entry_; }
    int32_t count() const { return count_; }
    FunctionEntry **table() const { return table_; }

    // The descriptor of the named function, or null.
    const FunctionDescriptor *find(std::string_view name) const;
    // Resolves a name the host does; null when the library has no such export.
    void *symbol(const char *name) const;

private:
    zdl::Library library_;
    GetZDLFunctionsProc entry_ = nullptr;
    int32_t count_ = 0;
    FunctionEntry **table_ = nullptr;
    std::string error_;
};

// The plug-in under test: TAMBERLO_PLUGIN in the environment, else the one
// this test suite was built against.
const std::string &pluginPath();
Plugin &plugin();

// Calls a routine through its descriptor as the host does.
inline double call(const FunctionDescriptor *d, double x, double y = 0) {
    double *args[2] = {&x, &y};
    double result = 0;
    d->callback(0, 0, 0, args, 0, &result);
    return result;
}

}  // namespace tamberlo::test
