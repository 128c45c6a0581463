// Loading, calling and unloading the plug-in many times in one process:
// every load is a fresh image whose records are zero until GetZDLFunctions
// fills them, every unload really removes the image, and nothing is left
// behind (run under valgrind's memcheck by CTest where valgrind exists).
//
// This program loads the plug-in itself and nothing else does, so each
// dlclose drops the only reference.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/functions.hpp"
#include "support/plugin.hpp"

namespace tamberlo::test {
namespace {

constexpr int loads = 1000;

// One known value per function, exact under round-to-nearest.
struct Known {
    double x, y, value;
};
const Known known[] = {
    {-2.5, 0, 2.5},           // KEX_Abs
    {212, 0, 100},            // KEX_Far2Cel
    {100, 0, 212},            // KEX_Cel2Far
    {1, 0, 1.609344},         // KEX_Miles2Km
    {1, 0, 0.621371192237334},  // KEX_Km2Miles
    {3, 4, 5},                // KEX_PolarR
    {0, 2, 1.5707963267948966},  // KEX_PolarTheta
};
static_assert(std::size(known) == std::size(functions));

bool allZero(const void *p, std::size_t n) {
    const unsigned char *b = static_cast<const unsigned char *>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

// Where the records lie in the image, as offsets from its load address: the
// same on every load of the same file.
struct Layout {
    std::ptrdiff_t table = 0;
    std::ptrdiff_t entries[std::size(functions)] = {};
    std::ptrdiff_t descriptors[std::size(functions)] = {};
};

std::ptrdiff_t offset(const void *p, const char *base) {
    return static_cast<const char *>(p) - base;
}

// Checks the table one call of GetZDLFunctions handed back.
void checkTable(int32_t count, FunctionEntry **table) {
    ASSERT_EQ(count, int32_t(std::size(functions)));
    ASSERT_NE(table, nullptr);
    for (std::size_t i = 0; i < std::size(functions); ++i) {
        const FunctionEntry *e = table[i];
        ASSERT_NE(e, nullptr) << i;
        ASSERT_NE(e->name, nullptr) << i;
        EXPECT_STREQ(e->name, functions[i].name);
        EXPECT_EQ(e->descriptorCount, 1);
        EXPECT_TRUE(allZero(e->reserved, sizeof e->reserved)) << e->name;
        const FunctionDescriptor *d = e->descriptor;
        ASSERT_NE(d, nullptr) << e->name;
        EXPECT_EQ(d->name, e->name);
        EXPECT_EQ(d->typeCode, ZDL_TYPE_DOUBLE);
        EXPECT_EQ(d->argumentCount, functions[i].arity);
        EXPECT_EQ(d->auxiliary, 0);
        EXPECT_TRUE(allZero(d->reserved1, sizeof d->reserved1)) << e->name;
        EXPECT_TRUE(allZero(d->reserved2, sizeof d->reserved2)) << e->name;
        ASSERT_NE(d->labels, nullptr);
        for (int a = 0; a < d->argumentCount; ++a) EXPECT_NE(d->labels[a], nullptr);
        EXPECT_EQ(d->labels[d->argumentCount], nullptr);
        ASSERT_NE(d->typeCodes, nullptr);
        EXPECT_EQ(d->typeCodes[0], ZDL_TYPE_DOUBLE);
        EXPECT_EQ(d->typeCodes[1], 0);
        ASSERT_NE(d->callback, nullptr);
        EXPECT_EQ(bits(call(d, known[i].x, known[i].y)), bits(known[i].value)) << e->name;
    }
    for (int i = int(std::size(functions)); i < ZDL_TABLE_SLOTS; ++i) EXPECT_EQ(table[i], nullptr) << i;
}

TEST(LoadUnload, EveryLoadFreshEveryUnloadComplete) {
    const std::string &path = pluginPath();
    ASSERT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "already loaded";
    Layout layout;
    for (int n = 0; n < loads; ++n) {
        SCOPED_TRACE("load " + std::to_string(n + 1));
        void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto entry = reinterpret_cast<GetZDLFunctionsProc>(dlsym(handle, "GetZDLFunctions"));
        ASSERT_NE(entry, nullptr);
        Dl_info image;
        ASSERT_NE(dladdr(reinterpret_cast<void *>(entry), &image), 0);
        const char *base = static_cast<const char *>(image.dli_fbase);

        // Before the first call the records of this image are as loaded:
        // all zero, the table all null.
        if (n > 0) {
            const auto *table = reinterpret_cast<FunctionEntry *const *>(base + layout.table);
            for (int i = 0; i < ZDL_TABLE_SLOTS; ++i) ASSERT_EQ(table[i], nullptr) << i;
            for (std::size_t i = 0; i < std::size(functions); ++i) {
                ASSERT_TRUE(allZero(base + layout.entries[i], sizeof(FunctionEntry))) << i;
                ASSERT_TRUE(allZero(base + layout.descriptors[i], sizeof(FunctionDescriptor))) << i;
            }
        }

        int32_t count = -n;  // whatever the host's variable held
        FunctionEntry **table = reinterpret_cast<FunctionEntry **>(&count);
        entry(&count, &table);
        checkTable(count, table);
        if (HasFatalFailure() || HasNonfatalFailure()) {
            dlclose(handle);
            return;
        }
        if (n == 0) {
            layout.table = offset(table, base);
            for (std::size_t i = 0; i < std::size(functions); ++i) {
                layout.entries[i] = offset(table[i], base);
                layout.descriptors[i] = offset(table[i]->descriptor, base);
            }
        } else {
            ASSERT_EQ(offset(table, base), layout.table);
        }

        ASSERT_EQ(dlclose(handle), 0) << dlerror();
        void *still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (still) dlclose(still);
        ASSERT_EQ(still, nullptr) << "the image stayed loaded after dlclose";
    }
}

}  // namespace
}  // namespace tamberlo::test
