// Many threads calling every routine at once get what one thread gets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "model/inputs.hpp"
#include "support/fpenv.hpp"
#include "support/functions.hpp"
#include "support/plugin.hpp"

namespace tamberlo::test {
namespace {

constexpr int threadCount = 16;
constexpr std::size_t perFunction = 20000;

TEST(Threads, SameResultsAsOneThread) {
    ASSERT_TRUE(plugin().loaded()) << plugin().error();
    useHostDefaults();
    // The host fills the table once, before any thread calls a routine.
    plugin().refresh();

    struct Call {
        const FunctionDescriptor *d;
        double x, y, result;
    };
    std::vector<Call> calls;
    for (const FnInfo &f : functions) {
        const FunctionDescriptor *d = plugin().find(f.name);
        ASSERT_NE(d, nullptr);
        generateInputs(f.fn, 7, perFunction, [&](double x, double y) {
            calls.push_back({d, x, y, call(d, x, y)});
        });
    }

    std::atomic<std::size_t> mismatches{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            useHostDefaults();
            while (!go.load()) std::this_thread::yield();
            // Each thread walks the calls from its own starting point, so that
            // different routines run at the same moment.
            for (std::size_t i = 0; i < calls.size(); ++i) {
                const Call &c = calls[(i + t * calls.size() / threadCount) % calls.size()];
                if (!sameResult(call(c.d, c.x, c.y), c.result)) mismatches.fetch_add(1);
            }
        });
    go = true;
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0u);
}

}  // namespace
}  // namespace tamberlo::test
