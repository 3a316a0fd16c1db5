/*
 * Audio of any size goes through a fixed pool of buffers here, so that writing never waits for the
 * decode thread. A write copies its bytes into a partly filled buffer, full buffers move to the
 * record queue, and a dropped lease brings them back to the free queue. With dB normalisation on,
 * the bytes pass through a side buffer first, either write by write or held until the end of the
 * input. One mutex guards the pool's state, and the condition variable wakes the reader for audio,
 * end of input or an interruption.
 */
#include "decoder/AudioIntake.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "support/Log.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::SampleBuffer;

constexpr char kLogTag[] = "AsrDecoder";
// With a peak of 16384, a sample of 8192 becomes 8192 * 23197.26 / 16384 = 11598.
constexpr double kNormalisedPeak = 23197.2591985448;  // 3 dB below full scale.

// Scales the samples so that `peak`, or with 0 the loudest of them, becomes kNormalisedPeak.
void DoDBNorm(int16_t* samples, size_t count, int peak) {
    if (count == 0) {
        return;
    }
    // std::abs works on int here, so a lowest sample of -32768 gives a peak of 32768 without
    // overflow.
    if (peak == 0) {
        const auto [lowest, highest] = std::minmax_element(samples, samples + count);
        peak = std::max(std::abs(*lowest), std::abs(*highest));
    }
    if (peak == 0) {
        LOGW("sample max is 0");
        return;
    }
    using Limits = std::numeric_limits<int16_t>;
    // The clamp matters when the given peak is below the real one: with a peak of 10000, a sample
    // of 20000 scales to 46394 and is held at 32767 instead of wrapping round.
    std::transform(samples, samples + count, samples, [peak](int16_t sample) {
        const double scaled = sample * kNormalisedPeak / peak;
        return static_cast<int16_t>(std::clamp<double>(scaled, Limits::min(), Limits::max()));
    });
}

}  // namespace

bool AudioIntake::Init(uint32_t bufferBytes, uint32_t bufferCount) {
    std::lock_guard lock(mBufferLock);
    mSampleBufs = Utils::AllocateSampleBufs(bufferBytes, bufferCount);
    if (!mSampleBufs) {
        LOGE("create sample buffer fail, out of memory");
        return false;
    }
    LOGI("buffer count %{public}u", bufferCount);
    if (!mFreeQueue.Init(bufferCount)) {
        LOGE("create free buffer queue fail, out of memory");
        return false;
    }
    if (!mRecordQueue.Init(bufferCount)) {
        LOGE("create record buffer queue fail, out of memory");
        return false;
    }
    // Both queues are initialised for the whole pool, and a buffer is in one place at a time, so
    // neither is asked to hold more than that.
    for (uint32_t i = 0; i < bufferCount; ++i) {
        mFreeQueue.Push(mSampleBufs.get() + i);
    }
    mPoolBytes = size_t{bufferBytes} * bufferCount;
    // Set last, so that a failed Init() leaves the intake refusing writes.
    mBufferQueueInited = true;
    return true;
}

bool AudioIntake::Write(const unsigned char* data, int len, int offset, int n) {
    std::unique_lock lock(mBufferLock);
    if (!IsBufferValid(data, len, offset, n)) {
        return true;
    }
    bool complete = true;
    if (n <= 0) {
        complete = EndInput();
    } else if (!mDbNormEnabled) {
        complete = WriteToBufferQueue(data + offset, n);
        mWrittenBytes += n;
    } else if (mDbNormMax == 0) {
        CacheUtterance(data + offset, n);
    } else {
        // The copy is cut to the size of the pool, which keeps it within the reserved memory. The
        // comparison below then reports the cut as dropped audio.
        mDbNormBuffer.assign(data + offset, data + offset + std::min<size_t>(n, mPoolBytes));
        complete = QueueNormalised() && static_cast<size_t>(n) <= mPoolBytes;
    }
    // Worked out under the lock but announced after it, so that the woken thread does not run
    // straight into a held mutex.
    const bool hasNews = mBufferEnd || !mRecordQueue.Empty();
    lock.unlock();
    if (hasNews) {
        mChanged.notify_one();
    }
    return complete;
}

bool AudioIntake::IsBufferValid(const unsigned char* data, int len, int offset, int n) const {
    if (!mBufferQueueInited) {
        LOGW("buffer queue is not inited");
        return false;
    }
    return IsWriteInBuffer(data, len, offset, n);
}

bool AudioIntake::IsWriteInBuffer(const unsigned char* data, int len, int offset, int n) {
    if (data == nullptr) {
        LOGW("buffer is null");
    } else if (offset < 0 || len < offset) {
        LOGW("offset error: offset %{public}d, length %{public}d", offset, len);
    } else if (len - offset < n) {  // 0 <= len - offset, so no overflow
        // A negative `n` passes this check, as it is a valid end mark; the pointer must be
        // non-null even then.
        LOGW("buffer overflow: %{public}d bytes at offset %{public}d, length %{public}d", n, offset, len);
    } else {
        return true;
    }
    return false;
}

// Fills the current buffer across writes: with empty buffers of 1280 bytes, a write of 3000 queues
// two and leaves 440 bytes in a third, which the next write continues. A full buffer is queued at
// once, so the next turn always finds room to copy into.
bool AudioIntake::WriteToBufferQueue(const unsigned char* data, size_t bytes) {
    while (bytes > 0) {
        if (mCurrentBuffer == nullptr && !mFreeQueue.Pop(mCurrentBuffer)) {
            return false;
        }
        const size_t piece = std::min<size_t>(bytes, mCurrentBuffer->RemainSize());
        std::memcpy(mCurrentBuffer->mData.get() + mCurrentBuffer->mLength, data, piece);
        mCurrentBuffer->mLength += piece;
        data += piece;
        bytes -= piece;
        if (mCurrentBuffer->RemainSize() == 0) {
            QueueCurrentBuffer();
        }
    }
    return true;
}

void AudioIntake::QueueCurrentBuffer() {
    if (mCurrentBuffer != nullptr) {
        mRecordQueue.Push(mCurrentBuffer);
        mCurrentBuffer = nullptr;
    }
}

// Takes a piece whole or not at all. The cached size never exceeds mPoolBytes, so the subtraction
// cannot wrap.
void AudioIntake::CacheUtterance(const unsigned char* data, size_t bytes) {
    const size_t room = mPoolBytes - mDbNormBuffer.size();
    if (bytes > mPoolBytes) {
        LOGE("Invalid dataLen %{public}d", static_cast<int>(bytes));
    } else if (bytes > room) {
        LOGE("No enough buffer to cache, remain %{public}u, data %{public}d", static_cast<unsigned>(room),
             static_cast<int>(bytes));
    } else {
        mDbNormBuffer.insert(mDbNormBuffer.end(), data, data + bytes);
    }
}

bool AudioIntake::QueueNormalised() {
    DoDBNorm(reinterpret_cast<int16_t*>(mDbNormBuffer.data()), mDbNormBuffer.size() / sizeof(int16_t),
             mDbNormMax);
    const bool complete = WriteToBufferQueue(mDbNormBuffer.data(), mDbNormBuffer.size());
    // clear() keeps the capacity, so the next write again needs no allocation.
    mDbNormBuffer.clear();
    return complete;
}

bool AudioIntake::EndInput() {
    bool complete = true;
    // Audio written before normalisation was turned on may still sit here; it goes out first, to
    // keep the order of the stream. The second call below sends the short tail of the normalised
    // audio.
    QueueCurrentBuffer();
    if (mDbNormEnabled && mDbNormMax == 0) {
        LOGI("Do db norm while buffer end is set");
        complete = QueueNormalised();
        QueueCurrentBuffer();
    }
    LOGW("no valid data to buffer, set buffer end flag");
    mBufferEnd = true;
    return complete;
}

void AudioIntake::EnableDBNorm(uint16_t max) {
    std::lock_guard lock(mBufferLock);
    mDbNormBuffer.reserve(mPoolBytes);  // So that no write allocates.
    mDbNormEnabled = true;
    mDbNormMax = max;
}

void AudioIntake::DisableDBNorm() {
    std::lock_guard lock(mBufferLock);
    mDbNormEnabled = false;
    mDbNormMax = 0;
    // Swapping with an empty vector gives the memory back, which clear() would not. Audio still
    // held for normalisation is lost.
    std::vector<unsigned char>().swap(mDbNormBuffer);
}

AudioIntake::BufferLease AudioIntake::ReadSampleBuffer() {
    std::lock_guard lock(mBufferLock);
    SampleBuffer* buffer = nullptr;
    mRecordQueue.Pop(buffer);
    return BufferLease(buffer, {this});
}

AudioIntake::WaitResult AudioIntake::WaitSampleBuffer(BufferLease& buffer, const WaitLimits& limits) {
    std::unique_lock lock(mBufferLock);
    // Waiting on state, not on the signal, covers news that came before the wait as well as
    // spurious wake-ups.
    const auto hasNews = [&] {
        return mInterrupted || !mRecordQueue.Empty() || (mBufferEnd && limits.endOfInput);
    };
    if (!limits.timeout) {
        mChanged.wait(lock, hasNews);
    } else if (!mChanged.wait_for(lock, *limits.timeout, hasNews)) {
        return WaitResult::TIMED_OUT;
    }
    if (mInterrupted) {
        return WaitResult::INTERRUPTED;
    }
    SampleBuffer* filled = nullptr;
    // The wait is over without an interruption, so an empty queue here can only mean the end of
    // the input.
    if (!mRecordQueue.Pop(filled)) {
        return WaitResult::END_OF_INPUT;
    }
    // Unlocked before the assignment, because a lease still held in `buffer` would be returned by
    // it, and ReleaseSampleBuffer() takes this same mutex.
    lock.unlock();
    buffer = BufferLease(filled, {this});
    return WaitResult::BUFFER;
}

void AudioIntake::SetInterrupted(bool interrupted) {
    std::lock_guard lock(mBufferLock);
    mInterrupted = interrupted;
    mChanged.notify_all();
}

void AudioIntake::Clear() {
    std::lock_guard lock(mBufferLock);
    // The partly filled buffer goes through the record queue too, so that the loop returns it with
    // the others. Leased buffers are not touched; they come back when dropped.
    QueueCurrentBuffer();
    for (SampleBuffer* buffer = nullptr; mRecordQueue.Pop(buffer);) {
        Recycle(buffer);
    }
    mWrittenBytes = 0;
    mBufferEnd = false;
}

void AudioIntake::ReleaseSampleBuffer(SampleBuffer* buffer) {
    std::lock_guard lock(mBufferLock);
    Recycle(buffer);
}

// Expects the lock to be held, which lets Clear() call it without locking twice. The length must
// be zero again before the next writer appends at it.
void AudioIntake::Recycle(SampleBuffer* buffer) {
    buffer->mLength = 0;
    mFreeQueue.Push(buffer);
}

}  // namespace AudioEngine::Speech::Asr
