/*
 * Makes a composite's child decoder by looking its type up in a table of maker functions that
 * share one signature. The decoder id and channel values pass unchanged to the chosen constructor.
 * An unknown type is logged and gives an empty pointer.
 */
#include "composite/CompositeDecoderFactory.h"

#include "conformer/StreamConformerDecoder.h"
#include "decoder/tdnn/CdcTdnnNnet2Decoder.h"
#include "decoder/tdnn/TdnnNnet3Decoder.h"
#include "kws/E2EDecoder.h"
#include "semantic/SemanticCmdDecoder.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {

constexpr char kLogTag[] = "CompositeDecoderFactory";

using Maker = std::shared_ptr<AsrDecoder> (*)(unsigned decoderId, int channel, int channelCount);

// Each instantiation is a plain function returning the base pointer, so constructors of different
// classes fit one table column.
template <typename Decoder>
std::shared_ptr<AsrDecoder> Make(unsigned decoderId, int channel, int channelCount) {
    return MakeSharedNoThrow<Decoder>(decoderId, channel, channelCount);
}

constexpr int kConformerBlockBytes = 640;  // 20 ms of one channel in each buffer

// This constructor takes a block size as a fourth argument, which the Make template cannot supply.
std::shared_ptr<AsrDecoder> MakeConformer(unsigned decoderId, int channel, int channelCount) {
    return MakeSharedNoThrow<StreamConformerDecoder>(decoderId, channel, channelCount, kConformerBlockBytes);
}

// The kinds of child.
struct Row {
    DecoderType type;
    Maker make;
};
// A new kind of child needs a row here; its type should be unique, since the first matching row is
// used.
constexpr Row kChildren[] = {
    {DECODER_TYPE_TDNN_NNET2, Make<CdcTdnnNnet2Decoder>},
    {DECODER_TYPE_TDNN_NNET3, Make<TdnnNnet3Decoder>},
    {DECODER_TYPE_E2E, Make<E2EDecoder>},
    {DECODER_TYPE_SEMANTIC_CMD, Make<SemanticCmdDecoder>},
    {DECODER_TYPE_STREAM_CONFORMER, MakeConformer},
};

}  // namespace

std::shared_ptr<AsrDecoder> CompositeDecoderFactory::CreateDecoder(DecoderType type, unsigned decoderId,
                                                                   int channel, int channelCount) {
    for (const Row& row : kChildren) {
        if (row.type == type && row.make != nullptr) {
            return row.make(decoderId, channel, channelCount);
        }
    }
    LOGE("unknown decoder type %{public}d", static_cast<int>(type));
    return nullptr;
}

}  // namespace AudioEngine::Speech::Asr
