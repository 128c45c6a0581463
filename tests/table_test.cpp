// The function table as a host reads it after loading the plug-in.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/plugin.hpp"

namespace tamberlo::test {
namespace {

struct Row {
    const char *name;
    std::vector<std::string> labels;
};

const Row expected[] = {
    {"KEX_Abs", {"Number"}},
    {"KEX_Far2Cel", {"Farenheit Degrees"}},
    {"KEX_Cel2Far", {"Celsius Degrees"}},
    {"KEX_Miles2Km", {"Miles"}},
    {"KEX_Km2Miles", {"kilometers"}},
    {"KEX_PolarR", {"X Coordinate", "Y Coordinate"}},
    {"KEX_PolarTheta", {"X Coordinate", "Y Coordinate"}},
};

class Table : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin().loaded()) << plugin().error(); }
};

TEST_F(Table, CountIsSevenWhateverItHeldBefore) {
    for (int32_t before : {0, 7, -1, 12345, INT32_MIN}) {
        int32_t count = before;
        FunctionEntry **table = nullptr;
        plugin().entryPoint()(&count, &table);
        EXPECT_EQ(count, 7) << "count held " << before;
        ASSERT_NE(table, nullptr);
    }
}

TEST_F(Table, EntriesInCatalogueOrderThenNull) {
    plugin().refresh();
    FunctionEntry **table = plugin().table();
    ASSERT_EQ(plugin().count(), 7);
    for (int i = 0; i < 7; ++i) {
        ASSERT_NE(table[i], nullptr) << i;
        EXPECT_STREQ(table[i]->name, expected[i].name) << i;
    }
    for (int i = 7; i < ZDL_TABLE_SLOTS; ++i) EXPECT_EQ(table[i], nullptr) << i;
}

TEST_F(Table, EveryRecordIsComplete) {
    plugin().refresh();
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(expected[i].name);
        const FunctionEntry *e = plugin().table()[i];
        const FunctionDescriptor *d = e->descriptor;
        EXPECT_EQ(e->reserved[0] | e->reserved[1] | e->reserved[2], 0u);
        EXPECT_EQ(e->descriptorCount, 1u);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->name, e->name) << "entry and descriptor share one name pointer";
        EXPECT_NE(d->callback, nullptr);
        EXPECT_EQ(d->typeCode, 48u);
        EXPECT_EQ(d->auxiliary, 0u);
        EXPECT_EQ(d->reserved1[0] | d->reserved1[1], 0u);
        EXPECT_EQ(d->reserved2[0] | d->reserved2[1] | d->reserved2[2] | d->reserved2[3], 0u);
        ASSERT_EQ(d->argumentCount, expected[i].labels.size());
        for (std::size_t a = 0; a < expected[i].labels.size(); ++a)
            EXPECT_STREQ(d->labels[a], expected[i].labels[a].c_str());
        EXPECT_EQ(d->labels[d->argumentCount], nullptr) << "label list ends after its labels";
        ASSERT_NE(d->typeCodes, nullptr);
        EXPECT_EQ(d->typeCodes[0], 48u);
        EXPECT_EQ(d->typeCodes[1], 0u) << "every descriptor carries the one-code list";
    }
}

TEST_F(Table, SharedLists) {
    plugin().refresh();
    FunctionEntry **t = plugin().table();
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(t[i]->descriptor->typeCodes, t[0]->descriptor->typeCodes) << i;
    EXPECT_EQ(t[5]->descriptor->labels, t[6]->descriptor->labels);
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 7; ++j)
            EXPECT_NE(t[i]->descriptor->labels, t[j]->descriptor->labels) << i << " " << j;
    for (int i = 0; i < 7; ++i)
        for (int j = i + 1; j < 7; ++j) {
            EXPECT_NE(t[i], t[j]);
            EXPECT_NE(t[i]->descriptor, t[j]->descriptor);
        }
}

TEST_F(Table, SecondCallRewritesTheSameBytes) {
    plugin().refresh();
    FunctionEntry **first = plugin().table();
    // Byte images, padding included.
    auto image = [](FunctionEntry **t) {
        std::vector<unsigned char> bytes;
        for (int i = 0; i < ZDL_TABLE_SLOTS; ++i) {
            auto *p = reinterpret_cast<const unsigned char *>(&t[i]);
            bytes.insert(bytes.end(), p, p + sizeof t[i]);
            if (!t[i]) continue;
            p = reinterpret_cast<const unsigned char *>(t[i]);
            bytes.insert(bytes.end(), p, p + sizeof(FunctionEntry));
            p = reinterpret_cast<const unsigned char *>(t[i]->descriptor);
            bytes.insert(bytes.end(), p, p + sizeof(FunctionDescriptor));
        }
        return bytes;
    };
    const std::vector<unsigned char> before = image(first);
    plugin().refresh();
    ASSERT_EQ(plugin().table(), first);
    ASSERT_EQ(plugin().count(), 7);
    EXPECT_EQ(image(plugin().table()), before);
}

}  // namespace
}  // namespace tamberlo::test
