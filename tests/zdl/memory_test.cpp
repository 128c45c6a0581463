// Reading through untrusted pointers: readable bytes come back, anything
// unmapped is a failure and never a fault.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/memory.hpp"

namespace zdl {
namespace {

// One readable page followed by one that is not.
class Guarded : public ::testing::Test {
protected:
    void SetUp() override {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void *p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        base_ = static_cast<char *>(p);
        ASSERT_EQ(mprotect(base_ + page_, page_, PROT_NONE), 0);
    }
    void TearDown() override { munmap(base_, 2 * page_); }
    // The last `n` bytes of the readable page.
    char *tail(std::size_t n) { return base_ + page_ - n; }
    char *guard() { return base_ + page_; }

    std::size_t page_ = 0;
    char *base_ = nullptr;
};

// Every way zdl has of reading the plug-in's memory.
using Reader = bool (*)(const void *, void *, std::size_t);
const Reader readers[] = {
    safeRead,
    [](const void *a, void *o, std::size_t n) {
        int error = 0;
        return detail::readByProcessCopy(a, o, n, error);
    },
    detail::readThroughPipe,
};

TEST_F(Guarded, EveryWayOfReadingStopsAtTheGuardPage) {
    std::memcpy(tail(8), "ABCDEFGH", 8);
    for (Reader read : readers) {
        char out[16] = {};
        EXPECT_TRUE(read(tail(8), out, 8));
        EXPECT_EQ(std::string(out, 8), "ABCDEFGH");
        EXPECT_FALSE(read(tail(8), out, 9)) << "one byte into the guard page";
        EXPECT_FALSE(read(guard(), out, 1));
        EXPECT_FALSE(read(reinterpret_cast<const void *>(16), out, 4));
    }
    char out[4];
    EXPECT_FALSE(safeRead(nullptr, out, 4));
    EXPECT_TRUE(safeRead(guard(), out, 0));
}

// zdl reads past the end of a plug-in's objects by design (a label list
// without its null, text up to a page end). Past the end of a heap block lie
// the allocator's bytes, in a sanitized build its poisoned red zone: every
// reader copies them through the kernel, which no sanitizer reports.
TEST(SafeRead, ReadsPastTheEndOfAnObjectWithoutASanitizerReport) {
    auto *object = new char[8];
    std::memcpy(object, "ABCDEFGH", 8);
    for (Reader read : readers) {
        char out[24] = {};
        EXPECT_TRUE(read(object, out, sizeof out));
        EXPECT_EQ(std::string(out, 8), "ABCDEFGH");
    }
    delete[] object;
}

TEST_F(Guarded, TextEndsAtItsNulOrFailsClearly) {
    std::string text;
    std::memcpy(tail(6), "Miles", 6);  // its NUL is the page's last byte
    EXPECT_EQ(safeReadText(tail(6), 1024, text), TextStatus::ok);
    EXPECT_EQ(text, "Miles");

    std::memcpy(tail(5), "Miles", 5);  // runs into the guard page
    EXPECT_EQ(safeReadText(tail(5), 1024, text), TextStatus::unreadable);
    EXPECT_EQ(safeReadText(nullptr, 1024, text), TextStatus::unreadable);
    EXPECT_EQ(safeReadText(guard(), 1024, text), TextStatus::unreadable);

    // A text across a page boundary, and the bound counted exactly.
    std::memset(base_, 'x', page_);
    base_[page_ - 1] = '\0';
    EXPECT_EQ(safeReadText(base_ + 10, page_ - 11, text), TextStatus::ok);
    EXPECT_EQ(text.size(), page_ - 11);
    EXPECT_EQ(safeReadText(base_ + 10, page_ - 12, text), TextStatus::unterminated);
}

}  // namespace
}  // namespace zdl
