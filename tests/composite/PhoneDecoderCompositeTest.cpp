// The phone composite's own set-up: which children it makes, and starts that fail or have nothing to run.
#include <filesystem>
#include <iterator>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/EngineTypes.h>

#include "composite/PhoneDecoderComposite.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

size_t ThreadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST(PhoneDecoderCompositeTest, MakesItsChildrenByTheSettings) {
    struct Case {
        const char* name;
        bool setFeature;
        bool endToEnd;
        int normalType;
        int code;
        const char* log;
    };
    const std::vector<Case> cases = {
        {"nnet2 and boundary", true, false, 0, 0, nullptr},
        {"nnet3, end-to-end and boundary", true, true, 1, 0, nullptr},
        {"no normal decoder of type 2", true, true, 2, ENGINE_ERROR_FAILED, "invalid normal decoder type:2"},
        {"no children before the feature is set", false, false, 2, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestKit::LogCapture log;
        PhoneDecoderComposite composite;
        if (c.setFeature) {
            composite.SetCompositeFeature(c.endToEnd);
        }
        composite.SetNormalDecoderType(c.normalType);
        EXPECT_EQ(composite.InitBufferQueue(125), c.code);
        EXPECT_EQ(composite.InitBufferQueue(125), c.code);
        if (c.log != nullptr) {
            EXPECT_TRUE(log.Contains(c.log));
        }
        const unsigned char pcm[1280] = {};
        composite.WriteAudio(pcm, sizeof(pcm), 0, sizeof(pcm));
    }
}

// An empty composite runs its thread and nothing else; one whose children cannot initialise releases
// itself and leaves no thread, as often as it is asked.
TEST(PhoneDecoderCompositeTest, StartsThatHaveNothingToRunOrFail) {
    std::thread([] {}).join();  // a thread checker starts its own with the first one
    const size_t threads = ThreadCount();
    {
        PhoneDecoderComposite empty;
        ASSERT_EQ(empty.InitBufferQueue(125), 0);
        EXPECT_TRUE(empty.InitDecoder(nullptr));
        EXPECT_EQ(ThreadCount(), threads + 1);
        EXPECT_TRUE(empty.StartDecoding());
        empty.StopDecoding();
        empty.ReleaseDecoder();
        EXPECT_EQ(ThreadCount(), threads);
        EXPECT_TRUE(empty.InitDecoder(nullptr));
    }
    EXPECT_EQ(ThreadCount(), threads);

    PhoneDecoderComposite composite;
    composite.SetCompositeFeature(false);
    ASSERT_EQ(composite.InitBufferQueue(125), 0);
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(composite.InitDecoder(nullptr));
        EXPECT_EQ(ThreadCount(), threads);
        EXPECT_FALSE(composite.StartDecoding());
        composite.CancelDecoding();
        composite.StopDecoding();
        composite.ReleaseDecoder();
        composite.UnloadResource();
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
