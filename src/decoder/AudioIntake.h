#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "decoder/ProducerConsumerQueue.h"
#include "support/SampleBuffer.h"

namespace AudioEngine::Speech::Asr {

// The fixed pool of sample buffers between the host, which writes audio in pieces of any size, and
// a decode thread, which takes it out in whole buffers. Every buffer is in exactly one place: the
// free queue, the record queue, partly filled, or on lease. Safe from any thread.
class AudioIntake {
    struct BufferReturn {
        AudioIntake* intake;
        void operator()(Utils::SampleBuffer* buffer) const { intake->ReleaseSampleBuffer(buffer); }
    };

public:
    // A filled buffer that goes back to the pool when dropped. It must not outlive the intake.
    using BufferLease = std::unique_ptr<Utils::SampleBuffer, BufferReturn>;

    // What ends a wait, besides a buffer and an interruption.
    struct WaitLimits {
        bool endOfInput = true;
        std::optional<std::chrono::milliseconds> timeout;
    };
    enum class WaitResult { BUFFER, END_OF_INPUT, INTERRUPTED, TIMED_OUT };

    // Builds the pool. False when memory is short.
    bool Init(uint32_t bufferBytes, uint32_t bufferCount);
    bool IsInited() const { return mBufferQueueInited; }

    // Queues the `n` bytes at `data + offset` of a buffer of `len` bytes; `n` <= 0 marks the end of
    // the input. An invalid write is logged and ignored. Returns false when the pool ran dry and the
    // rest of the audio was dropped.
    bool Write(const unsigned char* data, int len, int offset, int n);

    // Whether the host's numbers of a write pass Write()'s checks, which compare and never sum, so that
    // no value of theirs can overflow. Logs why not.
    static bool IsWriteInBuffer(const unsigned char* data, int len, int offset, int n);

    // Scales each later write so that `max` lands 3 dB below full scale. With `max` 0 the audio is
    // held back until the end of the input, and its own peak lands there.
    void EnableDBNorm(uint16_t max);
    void DisableDBNorm();

    // The oldest filled buffer, or none.
    BufferLease ReadSampleBuffer();

    // Sleeps until a filled buffer can be leased into the empty `buffer`. Queued audio comes before
    // the end of the input; an interruption comes before both.
    WaitResult WaitSampleBuffer(BufferLease& buffer, const WaitLimits& limits);

    // While set, every wait returns at once.
    void SetInterrupted(bool interrupted);

    // Forgets the queued audio, the count of written bytes and the end of the input.
    void Clear();

    // Bytes written without normalisation since Clear(), dropped ones included.
    uint64_t WrittenBytes() const { return mWrittenBytes; }

private:
    void ReleaseSampleBuffer(Utils::SampleBuffer* buffer);

    // These need mBufferLock.
    bool IsBufferValid(const unsigned char* data, int len, int offset, int n) const;
    bool WriteToBufferQueue(const unsigned char* data, size_t bytes);
    void QueueCurrentBuffer();
    void CacheUtterance(const unsigned char* data, size_t bytes);
    bool QueueNormalised();
    bool EndInput();
    void Recycle(Utils::SampleBuffer* buffer);

    Utils::ProducerConsumerQueue<Utils::SampleBuffer*> mFreeQueue;
    Utils::ProducerConsumerQueue<Utils::SampleBuffer*> mRecordQueue;
    std::atomic<bool> mBufferQueueInited{false};
    std::atomic<uint64_t> mWrittenBytes{0};

    std::mutex mBufferLock;  // Guards the queues and all below.
    std::condition_variable mChanged;
    std::shared_ptr<Utils::SampleBuffer> mSampleBufs;
    size_t mPoolBytes = 0;
    Utils::SampleBuffer* mCurrentBuffer = nullptr;
    bool mBufferEnd = false;
    bool mInterrupted = false;
    bool mDbNormEnabled = false;
    uint16_t mDbNormMax = 0;
    std::vector<unsigned char> mDbNormBuffer;  // Audio still to be normalised; at most mPoolBytes.
};

}  // namespace AudioEngine::Speech::Asr
