#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kws/ChunkFrames.h"
#include "kws/Decoder.h"
#include "kws/E2EResult.h"
#include "kws/NnetStream.h"

namespace AudioEngine::Speech::Asr {

// Runs two staggered NnetStreams over every chunk; the second starts 2 s after the first, so that
// their periodic state resets fall 2 s apart and one of them always has context. Each chunk's MFCC
// frames are computed once for both. The first stream that finds "wakeup" makes the decoder report at
// once. Outside batch form a reported wake-up ends the decoding of the recognition; in batch form it
// goes on.
class DoubleStreamDecoder : public Decoder {
public:
    // What a result is chosen for.
    enum class Sought { kWakeup, kReport };

    explicit DoubleStreamDecoder(E2EDecoder* decoder);
    ~DoubleStreamDecoder() override;

    void Decode(unsigned char* data, unsigned length) override;
    void FinalDecodeProcess() override;
    void Reset() override;

    bool CheckNeedToDecode() const;

    // Of the two streams' results, the one that has what is sought ("result_type" "wakeup", or
    // "ReportResult" true); of two such, the higher "score", the second on a tie. A batch is chosen by
    // the first row where either has it; when both have it there, the last row's scores decide. Null
    // when neither has it.
    const E2EResult* Choose(const E2EResult& first, const E2EResult& second, Sought sought) const;

    // The same choice over texts, by any `key` and `value`: one-channel texts, then batch texts. Empty
    // when neither matches.
    std::string GetPhoneResultString(const std::string& text1, const std::string& text2,
                                     const std::string& key, const std::string& value) const;
    std::string GetCdcResultString(const std::string& text1, const std::string& text2, const std::string& key,
                                   const std::string& value) const;

private:
    // The decoder's latest chunk, or null while it is not whole.
    const unsigned char* ReadChunk();
    std::string ResultText(const std::string& text1, const std::string& text2, const std::string& key,
                           const std::string& value, bool batch) const;

    std::shared_ptr<NnetStream> mFirst;
    std::shared_ptr<NnetStream> mSecond;

    // Reused from chunk to chunk.
    std::vector<unsigned char> mPcm;
    ChunkFrames mFrames;
    E2EResult mFirstResult;
    E2EResult mSecondResult;
};

}  // namespace AudioEngine::Speech::Asr
