/*
 * Creates a top-level decoder by finding its type in a table of makers and calling the one found.
 * Both an unknown type and a failed allocation end in an empty pointer, so callers have one result
 * to test.
 */
#include "engine/DecoderFactory.h"

#include "composite/CdcDecoderComposite.h"
#include "composite/PhoneDecoderComposite.h"
#include "decoder/tdnn/TdnnNnet2Decoder.h"
#include "kws/VadDecoder.h"
#include "support/Log.h"
#include "support/NoThrow.h"

namespace AudioEngine::Speech::Asr {
namespace {
constexpr char kLogTag[] = "DecoderFactory";

using Maker = std::shared_ptr<AsrDecoder> (*)();

// Takes no arguments, so a decoder listed in the table must be default constructible.
template <typename Decoder>
std::shared_ptr<AsrDecoder> Make() {
    return MakeSharedNoThrow<Decoder>();
}

// The decoders that can run alone. Composite children come from their own factory.
struct Row {
    DecoderType type;
    Maker make;
};
constexpr Row kDecoders[] = {
    {DECODER_TYPE_TDNN_NNET2, Make<TdnnNnet2Decoder>},
    {DECODER_TYPE_CDC_COMPOSITE, Make<CdcDecoderComposite>},
    {DECODER_TYPE_PHONE_COMPOSITE, Make<PhoneDecoderComposite>},
    {DECODER_TYPE_VAD, Make<VadDecoder>},
};

}  // namespace

std::shared_ptr<AsrDecoder> DecoderFactory::CreateDecoder(DecoderType type) {
    std::shared_ptr<AsrDecoder> decoder;
    const Row* row = nullptr;
    for (const Row& candidate : kDecoders) {
        // The search runs through the whole table and keeps the last match; with the distinct
        // types listed, there is at most one.
        row = candidate.type == type && candidate.make != nullptr ? &candidate : row;
    }
    if (row == nullptr) {
        LOGE("unknown decoder type %{public}d", static_cast<int>(type));
    } else {
        decoder = row->make();
    }
    // An unknown type is logged twice, above and here, while a failed allocation is logged just
    // here.
    if (decoder != nullptr) {
        LOGI("Create decoder success, %{public}d", static_cast<int>(type));
    } else {
        LOGE("Create decoder failed, %{public}d", static_cast<int>(type));
    }
    return decoder;
}

}  // namespace AudioEngine::Speech::Asr
