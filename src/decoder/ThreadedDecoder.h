#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "decoder/AsrDecoder.h"

namespace AudioEngine::Speech::Asr {

// A decoder that works through its audio on a thread of its own, one thread per recognition:
//
//     bool MyDecoder::StartDecoding() { return mInited && StartDecodeThread(); }
//
//     void MyDecoder::DecodeThreadMain() {
//         AccelerationHint hint(*mListener);
//         while (BufferLease buffer = NextSampleBuffer({mAutoQuit})) {
//             Decode(*buffer);
//         }
//         if (!mToCancel) { ...send the final result... }
//     }
//
//     void MyDecoder::InternalRelease() {      // Also from the destructor.
//         ReleaseRecognition();
//         ...drop what the thread used...
//     }
//
// The thread sleeps while there is no audio. An exception ends it, and is reported to the listener as
// a general error followed by the end of the recognition.
class ThreadedDecoder : public AsrDecoder {
public:
    // The owner stops or cancels a decoder before destroying it. Else the most derived class must end
    // the thread in its destructor, by ReleaseRecognition(), since the thread calls into it.
    ~ThreadedDecoder() override;

    void StopDecoding() override;
    void CancelDecoding() override;

    // Once the thread has ended by itself, nothing answers a request: it is withdrawn, and false.
    bool SetSyncChunk(unsigned chunk, unsigned decoderType) override;

protected:
    using BufferLease = AudioIntake::BufferLease;

    // What ends the decoding, besides a stop and a cancel.
    struct QuitRules {
        // Whether mEndOfUtterance, five seconds without audio and the next two count.
        bool mayEndItself = false;
        bool earlyStop = false;
        bool exceedMaxLen = false;
        bool endsWithInput = true;
    };

    // Tells the host that heavy work goes on for as long as this lives.
    class AccelerationHint {
    public:
        explicit AccelerationHint(AsrDecoderListener& listener);
        ~AccelerationHint();
        AccelerationHint(const AccelerationHint&) = delete;
        AccelerationHint& operator=(const AccelerationHint&) = delete;

    private:
        AsrDecoderListener& mListener;
    };

    // `logTag` is the subclass's own, and must be a constant.
    ThreadedDecoder(const char* logTag, unsigned decoderId, int channel, int channelCnt, uint32_t bufferSize);

    // Cancels the thread of an earlier start, clears the three flags below and runs DecodeThreadMain().
    // False when no thread can be made.
    bool StartDecodeThread();
    virtual void DecodeThreadMain() = 0;

    // Also after the thread has ended by itself, until it is stopped or cancelled.
    bool IsDecodeThreadRunning() const { return mDecoderThread.joinable(); }

    // Waits for the next buffer. Gives none, and logs why, when the decoding is to end.
    BufferLease NextSampleBuffer(const QuitRules& rules);

    // Cancels a thread that still runs, empties the pool, and releases the voice detector, the
    // post-processor and the report ring.
    void ReleaseRecognition();

    // Sets `request` (mToStop or mToCancel) and waits for a running thread to end. False when none
    // ran, or when asked from the thread itself, which cannot wait for its own end.
    bool JoinDecodeThread(std::atomic<bool>& request);

    std::atomic<bool> mToStop{false};
    std::atomic<bool> mToCancel{false};
    bool mEndOfUtterance = false;  // Set at the end of the input, or by a subclass at an end point.
    const char* const kLogTag;     // The subclass's, named for the logging macros.

private:
    void RunDecodeThread();
    void ReportFailure();
    void LeaveSynchronisation();
    void LogQuitReasons(const QuitRules& rules, bool timeout) const;

    std::thread mDecoderThread;
    // Set when the thread ends without a stop or a cancel, so that no sibling waits for its answers.
    std::atomic<bool> mEndedItself{false};
};

}  // namespace AudioEngine::Speech::Asr
