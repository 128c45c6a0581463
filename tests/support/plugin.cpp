#include "plugin.hpp"

#include <cstdlib>

namespace tamberlo::test {

Plugin::Plugin(const std::string &path) {
    if (!library_.open(path, error_)) return;
    entry_ = library_.entry();
    refresh();
}

Plugin::~Plugin() { library_.close(); }

void Plugin::refresh() {
    count_ = -1;
    table_ = nullptr;
    entry_(&count_, &table_);
}

void *Plugin::symbol(const char *name) const { return library_.symbol(name); }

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
