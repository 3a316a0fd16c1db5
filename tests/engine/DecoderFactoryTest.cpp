#include <gmock/gmock.h>

#include "engine/DecoderFactory.h"

namespace AudioEngine::Speech::Asr {
namespace {

// Only decoders that run alone are made; the others exist as children of a composite, or not at all.
TEST(DecoderFactoryTest, MakesOnlyTopLevelDecoders) {
    for (const int type : {0, 2, 3, 8}) {
        SCOPED_TRACE(type);
        EXPECT_NE(DecoderFactory::CreateDecoder(static_cast<DecoderType>(type)), nullptr);
    }
    for (const int type : {1, 4, 5, 6, 7, -1, 9}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(DecoderFactory::CreateDecoder(static_cast<DecoderType>(type)), nullptr);
    }
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
