/*
 * Feeds scripted token hypotheses, chunk by chunk, into StreamConformerPostProcess and checks
 * which words wake. The fixture supplies the resource, the parameters and the call info, while the
 * tests construct their own processors, whose last constructor argument matches the number of
 * channels passed. A processor remembers short words between calls, so the order of the calls
 * within a test matters. While a word is pending the call answers false and adds no result; a
 * decided chunk yields one result for each channel, in channel order.
 */
#include <gmock/gmock.h>

#include "config/LocalAsrEngineParams.h"
#include "conformer/ConformerDecoderResource.h"
#include "conformer/StreamConformerPostProcess.h"

namespace AudioEngine::Speech::Asr {
namespace {

using testing::IsEmpty;
using testing::SizeIs;

constexpr char kLampKey[] = "(da3)^(kai1)^(deng1)";

// The tokens share one probability, so outcomes depend on the tokens and their times alone. The
// caller must pass one time per token, as the sizes are not compared here.
DecodeResult Hypothesis(const std::vector<std::string>& tokens, const std::vector<int>& times) {
    DecodeResult result;
    result.tokens = tokens;
    result.tokenProbs.assign(tokens.size(), 0.9F);
    result.tokenTimes = times;
    return result;
}

const DecodeResult kSilence = Hypothesis({}, {});

class StreamConformerPostProcessTest : public testing::Test {
protected:
    void SetUp() override {
        resource = std::make_shared<ConformerDecoderResource>(DecoderResourceConfigs());
        // A key is the word's tokens joined by "^", so the tokens (da3), (kai1), (deng1) of a
        // hypothesis match kLampKey.
        resource->mWordsToText = {{kDefaultWakeupKey, "柯瓦柯瓦"}, {kLampKey, "打开灯"}};
        params = std::make_shared<LocalAsrEngineParams>();
        auto& shortConfig = params->mStreamConformerConfig.mShortWordsWakeupConfig;
        shortConfig.mShortWordsParams.enable = true;
        shortConfig.mShortWordsMapCfg = {{"小瓦", {"(xiao3)^(wa1)"}}};
        // The lamp command is also a long word of the resource. Being listed here is what can hold
        // it back behind a pending short word.
        shortConfig.mRejudgeSpecificWords = {"打开灯"};
        info.shortWordsAllowed = true;
        info.searchType = 1;
        info.hypothesesToInspect = 5;
    }

    // Both channels get the same audio, so the level cannot favour one of them.
    bool Step(StreamConformerPostProcess& post, const std::vector<DecodeResult>& channel0,
              const std::vector<DecodeResult>& channel1, std::vector<DecodeResultInfo>& out) {
        return post.PostProcess({channel0, channel1}, {loud, loud}, info, out);
    }

    std::shared_ptr<ConformerDecoderResource> resource;
    std::shared_ptr<LocalAsrEngineParams> params;
    ConformerPostProcessInfo info;
    const std::vector<float> loud = std::vector<float>(400, 20.0F);
};

TEST_F(StreamConformerPostProcessTest, LongWordOnOneChannel) {
    StreamConformerPostProcess post(3, 0, 2);
    ASSERT_TRUE(post.InitProcessor(resource, params));
    std::vector<DecodeResultInfo> out;
    const DecodeResult wake = Hypothesis({"(ke1)", "(wa1)", "(ke1)", "(wa1)"}, {10, 12, 14, 16});
    ASSERT_TRUE(Step(post, {kSilence}, {wake}, out));
    ASSERT_THAT(out, SizeIs(2));
    EXPECT_EQ(out[0].resultType, "unconfident");
    EXPECT_EQ(out[1].resultType, "wakeup");
    EXPECT_EQ(out[1].triggerType, 2);
    EXPECT_TRUE(out[1].reportFlag);

    EXPECT_FALSE(post.PostProcess({{wake}}, {loud}, info, out));  // one channel of two
    // A null resource is refused even though the same processor was initialised successfully
    // before.
    EXPECT_FALSE(post.InitProcessor(nullptr, params));
}

TEST_F(StreamConformerPostProcessTest, ShortWordReplacesLongWordsAndRejudgedWordWaits) {
    StreamConformerPostProcess post(3, 0, 2);
    ASSERT_TRUE(post.InitProcessor(resource, params));
    std::vector<DecodeResultInfo> out;
    const DecodeResult shortWord = Hypothesis({"(xiao3)", "(wa1)"}, {2, 4});
    // The short word keeps its times 2 and 4 from the first chunk, so it is the same occurrence
    // heard again, with the lamp command after it.
    const DecodeResult shortThenLamp =
        Hypothesis({"(xiao3)", "(wa1)", "(da3)", "(kai1)", "(deng1)"}, {2, 4, 20, 22, 24});
    EXPECT_FALSE(Step(post, {shortWord}, {kSilence}, out));
    // The lamp command waits, since a short word before it is still being judged.
    EXPECT_FALSE(Step(post, {shortThenLamp}, {kSilence}, out));
    EXPECT_THAT(out, IsEmpty());
    // Two chunks on, the short word wins over every channel's long words.
    const DecodeResult lamp = Hypothesis({"(da3)", "(kai1)", "(deng1)"}, {10, 12, 14});
    ASSERT_TRUE(Step(post, {shortWord}, {lamp}, out));
    // Channel 1 completed the lamp command in this very chunk, yet it is reported as unconfident
    // because the short word on channel 0 took precedence.
    ASSERT_THAT(out, SizeIs(2));
    EXPECT_EQ(out[0].resultType, "short_words_wakeup");
    EXPECT_EQ(out[1].resultType, "unconfident");
}

TEST_F(StreamConformerPostProcessTest, DefaultPhraseWakesAtOnceWhileShortWordPending) {
    StreamConformerPostProcess post(3, 0, 1);
    ASSERT_TRUE(post.InitProcessor(resource, params));
    std::vector<DecodeResultInfo> out;
    EXPECT_FALSE(post.PostProcess({{Hypothesis({"(xiao3)", "(wa1)"}, {2, 4})}}, {loud}, info, out));
    // The first chunk leaves the short word pending on channel 0, which is the state the default
    // phrase has to get past.
    ASSERT_TRUE(post.IsChannelShortWordsEmitExist(0, ShortWordRouteType::kWakeup));
    const DecodeResult wake =
        Hypothesis({"(xiao3)", "(wa1)", "(ke1)", "(wa1)", "(ke1)", "(wa1)"}, {2, 4, 20, 22, 24, 26});
    // Unlike the lamp command, the default phrase is not among the words to rejudge, and it wakes
    // in the chunk that completes it.
    ASSERT_TRUE(post.PostProcess({{wake}}, {loud}, info, out));
    EXPECT_EQ(out[0].word, "柯瓦柯瓦");
}

TEST_F(StreamConformerPostProcessTest, SecondaryRouteRefusesShortWordThePrimaryLacks) {
    StreamConformerPostProcess post(3, 0, 1);
    ASSERT_TRUE(post.InitProcessor(resource, params));
    info.route = "secondary";
    // The filter refuses every candidate, whatever its argument.
    info.candidateFilter = [](int) { return false; };
    std::vector<DecodeResultInfo> out;
    const DecodeResult shortWord = Hypothesis({"(xiao3)", "(wa1)"}, {2, 4});
    // Three chunks are what the same short word needed to win on two channels above. Here they end
    // in a refusal that also removes the pending entry.
    for (int chunk = 0; chunk < 3; ++chunk) {
        EXPECT_FALSE(post.PostProcess({{shortWord}}, {loud}, info, out));
    }
    EXPECT_EQ(out[0].resultType, "unconfident");
    EXPECT_FALSE(post.IsChannelShortWordsEmitExist(0, ShortWordRouteType::kWakeup));
}

TEST_F(StreamConformerPostProcessTest, MistakenCommandWords) {
    // The map leads from the displayed word to its token keys. The lamp command is in the resource
    // too, while the other word exists only here, so the two calls below take different paths.
    params->mMistakeCmdWordsMap = {{"打开灯", {kLampKey}}, {"关窗", {"(guan1)^(chuang1)"}}};
    StreamConformerPostProcess post(3, 0, 1);
    ASSERT_TRUE(post.InitProcessor(resource, params));
    std::vector<DecodeResultInfo> out;
    ASSERT_TRUE(post.MistakePostProcess({{Hypothesis({"(guan1)", "(chuang1)"}, {3, 5})}}, {loud}, info, out));
    EXPECT_EQ(out[0].resultType, "wakeup");
    // A wake from the mistake map carries trigger type 0 and no report flag, where the long word
    // from PostProcess above had 2 and a set flag.
    EXPECT_EQ(out[0].triggerType, 0);
    EXPECT_FALSE(out[0].reportFlag);

    // A word of the resource wakes only through the fallback, which answers false.
    out.clear();
    EXPECT_FALSE(post.MistakePostProcess({{Hypothesis({"(da3)", "(kai1)", "(deng1)"}, {3, 5, 7})}}, {loud},
                                         info, out));
    // The call answered false although a word woke, so a caller must look at the results and not
    // at the return value alone.
    EXPECT_EQ(out[0].resultType, "wakeup");
    EXPECT_EQ(out[0].word, "打开灯");
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
