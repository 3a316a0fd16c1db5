// The multi-channel composite's own rules: which children it can make, and the failures of its set-up
// and of its report audio before any report.
#include <memory>
#include <vector>

#include <gmock/gmock.h>

#include <murmel/EngineTypes.h>

#include "composite/CdcDecoderComposite.h"
#include "composite/CompositeDecoderFactory.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

// The numbers are cast to DecoderType unchecked, so the table can also hold values that have no
// child, such as -1 and 8. Five of the ten, 0, 1, 4, 5 and 7, must give one.
TEST(CompositeDecoderFactoryTest, MakesOnlyTheChildrenItHas) {
    struct Case {
        int type;
        bool made;
    };
    for (const Case& c : std::vector<Case>{{0, true},
                                           {1, true},
                                           {2, false},
                                           {3, false},
                                           {4, true},
                                           {5, true},
                                           {6, false},
                                           {7, true},
                                           {8, false},
                                           {-1, false}}) {
        SCOPED_TRACE(c.type);
        TestKit::LogCapture log;
        const std::shared_ptr<AsrDecoder> child =
            CompositeDecoderFactory::CreateDecoder(static_cast<DecoderType>(c.type), 3, 1, 1);
        EXPECT_EQ(child != nullptr, c.made);
        // The message and the null pointer must go together: a refusal without the log line fails
        // here, and so does a child that comes with it.
        EXPECT_EQ(log.Contains("unknown decoder type"), !c.made);
        if (child != nullptr) {
            // The 3 given to CreateDecoder has to come back as the child's id.
            EXPECT_EQ(child->GetDecoderId(), 3U);
        }
    }
}

// One row can stand for several children on successive channels. Row(0, 0, 2) asks for two
// children of type 0, on channels 0 and 1.
DecoderInfo Row(int type, int channel, int count, bool batch = false) {
    DecoderInfo info;
    info.type = type;
    info.channel = channel;
    info.channelCount = count;
    info.isBatch = batch;
    return info;
}

TEST(CdcDecoderCompositeTest, SetUpFailsForBadCountsAndMissingChildren) {
    struct Case {
        const char* name;
        int channels;
        std::vector<DecoderInfo> rows;
        // Part of the expected message. The return code is the same for every case, so this text
        // is what tells one cause from another.
        const char* log;
    };
    // The second case spreads its children over two rows, 20 + 1 = 21, so the limit has to hold
    // for the sum and not just per row. Types 6 and 3 are both ones the factory refuses.
    const std::vector<Case> cases = {
        {"no channels", 0, {Row(0, 0, 2)}, "Invalid composite num 0"},
        {"21 children",
         2,
         {Row(0, 0, 20), Row(0, 20, 1)},
         "create single decoder failed, invalid decoder id"},
        {"a type that is no decoder", 2, {Row(0, 0, 2), Row(6, 2, 2, true)}, "unknown decoder type 6"},
        {"a semantic child", 2, {Row(3, 0, 2, true)}, "Create decoder failed decoderType 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestKit::LogCapture log;
        CdcDecoderComposite composite;
        composite.SetCompositeNum(c.channels, 2);
        composite.SetDecoderInfos(c.rows);
        EXPECT_EQ(composite.InitBufferQueue(125), ENGINE_ERROR_FAILED);
        EXPECT_TRUE(log.Contains(c.log));
        // Nothing reaches a child, and nothing breaks.
        const unsigned char pcm[1280] = {};
        composite.WriteAudio(pcm, sizeof(pcm), 0, sizeof(pcm));
        // Release has to cope with a set-up that stopped halfway, and the destructor runs right
        // after it.
        composite.ReleaseDecoder();
    }
}

TEST(CdcDecoderCompositeTest, MakesItsChildrenOnce) {
    TestKit::LogCapture log;
    CdcDecoderComposite composite;
    composite.SetCompositeNum(2, 2);
    composite.SetDecoderInfos({Row(0, 0, 2)});
    EXPECT_EQ(composite.InitBufferQueue(125), 0);
    // The repeated call also returns 0: finding the children already there counts as success.
    EXPECT_EQ(composite.InitBufferQueue(125), 0);
    EXPECT_TRUE(log.Contains("decoders has created, no need create again"));
    EXPECT_TRUE(log.Contains("create single decoder: decoder id: 1, channel 1, decoderType 0"));
    // The two children have the ids 0 and 1, so a second set numbered on from there would show up
    // as id 2.
    EXPECT_FALSE(log.Contains("decoder id: 2"));
}

TEST(CdcDecoderCompositeTest, HasNoReportAudioBeforeItsChildrenStart) {
    CdcDecoderComposite composite;
    composite.SetCompositeNum(2, 2);
    composite.SetDecoderInfos({Row(0, 0, 2)});
    ASSERT_EQ(composite.InitBufferQueue(125), 0);
    // 0 and 1 are the channels of the row above; -1 and 5 lie outside it and must be refused in
    // the same way.
    for (const int channel : {0, 1, -1, 5}) {
        // GetCloudReportData takes the length by reference. The 7 is a marker which shows that a
        // call without audio leaves it untouched.
        int length = 7;
        EXPECT_EQ(composite.GetCloudReportData(0, channel, length), nullptr);
        EXPECT_EQ(length, 7);
    }
}

TEST(CdcDecoderCompositeTest, AFailedStartLeavesNoThreadAndCanBeRepeated) {
    // Without a resource or a post-processor, the children cannot initialise; the release that follows
    // leaves no message thread, and a later release or stop is harmless.
    CdcDecoderComposite composite;
    composite.SetCompositeNum(2, 2);
    composite.SetDecoderInfos({Row(0, 0, 2)});
    ASSERT_EQ(composite.InitBufferQueue(125), 0);
    // InitBufferQueue runs once, before the loop, so the second and third rounds begin with a
    // composite that has already been released and unloaded.
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(composite.InitDecoder(nullptr));
        // After the failed InitDecoder a start must fail too, and the cancel and stop below then
        // act on a composite that is not decoding.
        EXPECT_FALSE(composite.StartDecoding());
        composite.CancelDecoding();
        composite.StopDecoding();
        composite.ReleaseDecoder();
        composite.UnloadResource();
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
