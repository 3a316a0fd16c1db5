// The nnet3 TDNN decoder's own settings: built in, and only for the keyword scenarios.
#include <gtest/gtest.h>

#include "decoder/tdnn/TdnnNnet3Decoder.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

class ParamsProbe : public TdnnNnet3Decoder {
public:
    ParamsProbe() : TdnnNnet3Decoder(0, 0, 1) {}
    bool LoadFor(int scenario, bool addPitch) {
        mResourceConfigs.mScenario = scenario;
        return LoadParams(addPitch);
    }
    bool HasParams() const { return mDecoderParams != nullptr; }
};

TEST(TdnnNnet3DecoderTest, HasParametersForTheKeywordScenariosOnly) {
    struct Case {
        int scenario;
        bool keyword;
    };
    for (const Case& c : {Case{7, true}, Case{401, true}, Case{403, true}, Case{419, true}, Case{1, false},
                          Case{6, false}, Case{400, false}, Case{420, false}}) {
        SCOPED_TRACE(c.scenario);
        ParamsProbe decoder;
        TestKit::LogCapture log;
        EXPECT_EQ(decoder.LoadFor(c.scenario, false), c.keyword);
        EXPECT_EQ(decoder.HasParams(), c.keyword);
        EXPECT_EQ(log.Contains("create DecoderParams fail"), !c.keyword);
    }
    // A keyword scenario after another leaves no parameters of the first behind.
    ParamsProbe decoder;
    ASSERT_TRUE(decoder.LoadFor(403, true));
    EXPECT_FALSE(decoder.LoadFor(6, true));
    EXPECT_FALSE(decoder.HasParams());
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
