/*
 * Checks at compile time which formats fit their argument types, and at run time what a captured
 * log line holds and that a format's offset in its linker section is part of its key.
 */
#include <gmock/gmock.h>

#include "kit/LogCapture.h"
#include "support/Log.h"

// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char __start__kestrel_[], __stop__kestrel_[];

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "LogTest";

static_assert(Log::ArgumentTypes<const char*, size_t, float>::Fit("%{public}s 5%% %{public}zu %{public}.2f"));
static_assert(!Log::ArgumentTypes<size_t>::Fit("%{public}d"));
static_assert(!Log::ArgumentTypes<std::string>::Fit("%{public}s"));
static_assert(!Log::ArgumentTypes<int>::Fit("%d"));
static_assert(!Log::ArgumentTypes<int>::Fit("%{public}d %{public}d"));
static_assert(!Log::ArgumentTypes<int>::Fit("none"));

TEST(Log, LinesCarryLevelTagFunctionAndArguments) {
    TestKit::LogCapture log(5);
    LOGI("below the level");
    LOGF("%{public}s is %{public}03d%%", "level", 7);
    // Must stay right below LOGF: one less than this line is the number that the logged text
    // carries.
    const int line = __LINE__ - 1;

    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].level, 7);
    EXPECT_EQ(log.Lines()[0].tag, "LogTest");
    EXPECT_EQ(log.Lines()[0].text, "TestBody<" + std::to_string(line) + ">: level is 007%");
}

TEST(Log, FormatsAreFoundByTheirDictionaryKey) {
    const std::string_view section(__start__kestrel_, __stop__kestrel_ - __start__kestrel_);
    // The LOGI in the test above supplies this text, so rewording that message makes the search
    // fail.
    const size_t offset = section.find("%{public}s<%{public}d>: below the level");
    ASSERT_NE(offset, std::string_view::npos);
    EXPECT_THAT(Log::DictionaryKey(&section[offset]), testing::ElementsAre(testing::Ne(0u), offset));
}

}  // namespace
}  // namespace AudioEngine::Speech::Utils
