/*
 * Checks a bounded queue at its limits: which capacities Init takes, what happens when its slots
 * cannot be allocated, and whether items keep their order while the slots are used again and
 * again. Refusals are read from the return values and from the captured log.
 */
#include <cstddef>
#include <new>

#include <gtest/gtest.h>

#include "decoder/ProducerConsumerQueue.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Utils {
namespace {

using TestKit::LogCapture;

// A slot type whose arrays can never be had, as when memory is short.
struct Unallocatable {
    // A nothrow new expression on an array of this type picks this overload. A null from it makes
    // the whole expression null, and no element is constructed.
    static void* operator new[](size_t /*bytes*/, const std::nothrow_t& /*tag*/) noexcept { return nullptr; }
    static void operator delete[](void* pointer) noexcept { ::operator delete[](pointer); }
};

TEST(ProducerConsumerQueueTest, RefusesABadCapacityAndAShortageOfMemoryWithTheirReasons) {
    struct Case {
        uint32_t capacity;
        bool made;
        const char* log;  // under "BufferQueue"; null: none
    };
    const uint32_t limit = ProducerConsumerQueue<int>::kMaxCapacity;
    // Zero and one past the maximum are the nearest values outside the range, and 1 is the
    // smallest inside it.
    for (const Case& c : {Case{0, false, "invalid params"}, Case{limit + 1, false, "invalid params"},
                          Case{1, true, nullptr}}) {
        ProducerConsumerQueue<int> queue;
        const LogCapture log;
        EXPECT_EQ(queue.Init(c.capacity), c.made) << c.capacity;
        const auto lines = log.Lines();
        if (c.log == nullptr) {
            EXPECT_TRUE(lines.empty()) << c.capacity;
        } else {
            ASSERT_EQ(lines.size(), 1U) << c.capacity;
            EXPECT_EQ(lines[0].tag, "BufferQueue");
            EXPECT_EQ(lines[0].level, 6);
            EXPECT_NE(lines[0].text.find(c.log), std::string::npos) << lines[0].text;
        }
    }

    ProducerConsumerQueue<Unallocatable> queue;
    const LogCapture log;
    EXPECT_FALSE(queue.Init(4));
    EXPECT_TRUE(log.Contains("new T array failed"));
    const Unallocatable item;
    EXPECT_FALSE(queue.Push(item));  // a queue without slots holds nothing
}

// Keeps the order across the end of its slots, and refuses what does not fit.
TEST(ProducerConsumerQueueTest, HoldsItsCapacityInOrderAcrossTheEndOfItsSlots) {
    ProducerConsumerQueue<int> queue;
    ASSERT_TRUE(queue.Init(3));
    int next = 0;
    int expected = 0;
    // Round 0 pushes 0, 1, 2 and pops 0, 1; each later round pushes two more behind the one left
    // over. After four rounds 9 items went in and 8 came out, so the drain below finds one.
    for (int round = 0; round < 4; ++round) {
        while (queue.Push(next)) {
            ++next;
        }
        EXPECT_EQ(next - expected, 3);
        for (int i = 0; i < 2; ++i) {
            int item = -1;
            ASSERT_TRUE(queue.Pop(item));
            EXPECT_EQ(item, expected++);
        }
    }
    int item = -1;
    while (queue.Pop(item)) {
        EXPECT_EQ(item, expected++);
    }
    EXPECT_EQ(expected, next);
    EXPECT_TRUE(queue.Empty());
    // A Pop on an empty queue must leave its argument untouched, which the marker -7 shows.
    item = -7;
    EXPECT_FALSE(queue.Pop(item));
    EXPECT_EQ(item, -7);
}

}  // namespace
}  // namespace AudioEngine::Speech::Utils
