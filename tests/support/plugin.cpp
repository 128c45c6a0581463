#include "plugin.hpp"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace tamberlo::test {

Plugin::Plugin(const std::string &path) {
#ifdef _WIN32
    // The full path only: no search of the current or system folders.
    handle_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle_) {
        error_ = "LoadLibrary failed for " + path + ", error " + std::to_string(GetLastError());
        return;
    }
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char *why = dlerror();
        error_ = why ? why : "dlopen failed";
        return;
    }
#endif
    entry_ = reinterpret_cast<GetZDLFunctionsProc>(symbol("GetZDLFunctions"));
    if (!entry_) {
        error_ = path + " has no GetZDLFunctions";
        return;
    }
    refresh();
}

Plugin::~Plugin() {
    if (!handle_)
        return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

void Plugin::refresh() {
    count_ = -1;
    table_ = nullptr;
    entry_(&count_, &table_);
}

void *Plugin::symbol(const char *name) const {
#ifdef _WIN32
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

const FunctionDescriptor *Plugin::find(std::string_view name) const {
    for (int32_t i = 0; i < count_ && i < ZDL_TABLE_SLOTS; ++i)
        if (table_[i] && table_[i]->name && name == table_[i]->name)
            return table_[i]->descriptor;
    return nullptr;
}

const std::string &pluginPath() {
    static const std::string path = [] {
        const char *env = std::getenv("TAMBERLO_PLUGIN");
        return std::string(env && *env ? env : TAMBERLO_PLUGIN_PATH);
    }();
    return path;
}

Plugin &plugin() {
    static Plugin p(pluginPath());
    return p;
}

}  // namespace tamberlo::test
