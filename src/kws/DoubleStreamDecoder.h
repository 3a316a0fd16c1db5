#pragma once

#include <memory>
#include <string>

#include "kws/Decoder.h"
#include "kws/NnetStream.h"

namespace AudioEngine::Speech::Asr {

// Runs two staggered NnetStreams over every chunk; the second starts 2 s after the first, so that
// their periodic state resets fall 2 s apart and one of them always has context. The first stream
// that finds "wakeup" makes the decoder report at once. Outside batch form a reported wake-up ends the
// decoding of the recognition; in batch form it goes on.
class DoubleStreamDecoder : public Decoder {
public:
    explicit DoubleStreamDecoder(E2EDecoder* decoder);
    ~DoubleStreamDecoder() override;

    void Decode(unsigned char* data, unsigned length) override;
    void FinalDecodeProcess() override;
    void Reset() override;

    bool CheckNeedToDecode() const;

    // Of two one-channel texts, the one whose `key` has `value`; of two such, the higher "score", the
    // second on a tie. Empty when neither matches.
    std::string GetPhoneResultString(const std::string& text1, const std::string& text2,
                                     const std::string& key, const std::string& value) const;

    // The same for batch texts, by the first row where either matches; when both match there, the
    // last row's scores decide.
    std::string GetCdcResultString(const std::string& text1, const std::string& text2, const std::string& key,
                                   const std::string& value) const;

private:
    std::string ResultString(const std::string& text1, const std::string& text2, const std::string& key,
                             const std::string& value) const;

    std::shared_ptr<NnetStream> mFirst;
    std::shared_ptr<NnetStream> mSecond;
};

}  // namespace AudioEngine::Speech::Asr
