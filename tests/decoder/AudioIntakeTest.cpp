/*
 * Writes bytes into an AudioIntake and reads back the buffers it queues, all on one thread. Writes
 * of any length are gathered into buffers of 1280 bytes, and a partly filled one is held back
 * until a write with a count of zero or less ends the input. Init has to come before the first
 * write, and its second argument limits how many buffers can be queued. With normalisation for the
 * whole utterance, the samples are held until the end, when their peak is known.
 */
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/AudioIntake.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

using TestKit::LogCapture;

constexpr uint32_t kBufferBytes = 1280;

std::vector<unsigned char> Bytes(size_t count, unsigned char value = 1) {
    return std::vector<unsigned char>(count, value);
}

// Copies the samples in the machine's own byte order, the same in which Drain reads them back.
std::vector<unsigned char> SamplesOf(const std::vector<int16_t>& samples) {
    std::vector<unsigned char> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

void Write(AudioIntake& intake, const std::vector<unsigned char>& bytes) {
    intake.Write(bytes.data(), static_cast<int>(bytes.size()), 0, static_cast<int>(bytes.size()));
}

// The count of zero makes this the end marker; the one byte is there to give a valid pointer and
// is not audio.
void EndInput(AudioIntake& intake) {
    const unsigned char any = 0;
    intake.Write(&any, 1, 0, 0);
}

// The lengths of the queued buffers, and with `samples` their first samples, oldest first.
std::vector<uint32_t> Drain(AudioIntake& intake, std::vector<int16_t>* samples = nullptr) {
    std::vector<uint32_t> lengths;
    // ReadSampleBuffer does not wait, so an empty lease ends the loop even when the input has not
    // ended and part of a buffer is still held back.
    while (AudioIntake::BufferLease buffer = intake.ReadSampleBuffer()) {
        lengths.push_back(buffer->mLength);
        if (samples != nullptr) {
            const auto* first = reinterpret_cast<const int16_t*>(buffer->mData.get());
            // The samples are copied while the lease is still held. The length is in bytes, hence
            // the division by two.
            samples->insert(samples->end(), first, first + buffer->mLength / 2);
        }
    }
    return lengths;
}

TEST(AudioIntakeTest, SplitsWritesIntoWholeBuffersAndQueuesTheRestAtTheEnd) {
    AudioIntake intake;
    ASSERT_TRUE(intake.Init(kBufferBytes, 8));
    Write(intake, Bytes(3000));
    EXPECT_EQ(Drain(intake), (std::vector<uint32_t>{1280, 1280}));  // 440 bytes wait
    Write(intake, Bytes(1000));
    EXPECT_EQ(Drain(intake), (std::vector<uint32_t>{1280}));  // 160 wait
    EndInput(intake);
    EXPECT_EQ(Drain(intake), (std::vector<uint32_t>{160}));
    EXPECT_EQ(intake.WrittenBytes(), 4000U);

    AudioIntake::BufferLease none;
    // The end stays visible after the queue has been drained, so this wait returns although no
    // time limit is given.
    EXPECT_EQ(intake.WaitSampleBuffer(none, {}), AudioIntake::WaitResult::END_OF_INPUT);
    intake.Clear();
    EXPECT_EQ(intake.WrittenBytes(), 0U);
    // Clear also removes the end marker. A wait now finds neither audio nor an end, so it needs
    // the limit of 1 ms to return.
    EXPECT_EQ(intake.WaitSampleBuffer(none, {true, std::chrono::milliseconds(1)}),
              AudioIntake::WaitResult::TIMED_OUT);
}

// A negative count is an end too, never a length.
TEST(AudioIntakeTest, ACountOfZeroOrLessEndsTheInput) {
    // The smallest int is included because it has no positive counterpart: code that negated the
    // count would overflow.
    for (const int n : {0, -1, std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(n);
        AudioIntake intake;
        ASSERT_TRUE(intake.Init(kBufferBytes, 2));
        Write(intake, Bytes(100));
        const std::vector<unsigned char> audio = Bytes(10);
        // Offset 4 lies inside the 10 bytes, so the count alone decides what this write means. The
        // 100 bytes held back are then queued, and none of these 10.
        EXPECT_TRUE(intake.Write(audio.data(), 10, 4, n));
        EXPECT_EQ(Drain(intake), (std::vector<uint32_t>{100}));
        AudioIntake::BufferLease none;
        EXPECT_EQ(intake.WaitSampleBuffer(none, {true, std::chrono::milliseconds(0)}),
                  AudioIntake::WaitResult::END_OF_INPUT);
        EXPECT_EQ(intake.WrittenBytes(), 100U);
    }
}

TEST(AudioIntakeTest, RefusesBadWritesAndDropsWhatThePoolCannotHold) {
    AudioIntake intake;
    const std::vector<unsigned char> audio = Bytes(200);
    {
        LogCapture log;
        intake.Write(audio.data(), 200, 0, 200);
        EXPECT_TRUE(log.Contains("buffer queue is not inited"));
    }
    ASSERT_TRUE(intake.Init(kBufferBytes, 2));
    struct Case {
        const unsigned char* data;
        int len;
        int offset;
        int n;
        const char* log;
    };
    // The array really holds 200 bytes; the lengths given are smaller where a case needs the range
    // to look too short.
    for (const Case& c :
         {Case{nullptr, 200, 0, 200, "buffer is null"}, Case{audio.data(), 5, 10, 5, "offset error"},
          Case{audio.data(), 200, -1, 5, "offset error"},
          Case{audio.data(), 100, 0, 200, "buffer overflow"}}) {
        LogCapture log;
        // A refused write answers true all the same. False is the answer below, where audio is
        // dropped because the pool is full.
        EXPECT_TRUE(intake.Write(c.data, c.len, c.offset, c.n));
        EXPECT_TRUE(log.Contains(c.log)) << c.log;
    }
    EXPECT_EQ(intake.WrittenBytes(), 0U);

    // Two buffers: the third is dropped, but counted as written.
    EXPECT_FALSE(intake.Write(Bytes(3 * kBufferBytes).data(), 3 * kBufferBytes, 0, 3 * kBufferBytes));
    EXPECT_EQ(intake.WrittenBytes(), 3U * kBufferBytes);
    // The buffers queued first survive, and the newest is the one lost.
    EXPECT_EQ(Drain(intake), (std::vector<uint32_t>{1280, 1280}));
}

TEST(AudioIntakeTest, NormalisesEachWriteOrTheWholeUtterance) {
    // A peak of 1000 lands 3 dB below full scale; -32768 counts as a peak of 32768.
    AudioIntake intake;
    ASSERT_TRUE(intake.Init(kBufferBytes, 8));
    // A peak of 0 means that it is to be measured over the whole utterance; a positive one is
    // applied to each write at once.
    intake.EnableDBNorm(0);
    Write(intake, SamplesOf({1000, -500, 0}));
    Write(intake, SamplesOf(std::vector<int16_t>(640, 7)));
    EXPECT_TRUE(Drain(intake).empty());  // held until the end of the input
    EndInput(intake);
    std::vector<int16_t> samples;
    // 3 and 640 samples make 1286 bytes: one full buffer and 6 bytes over. Even the full buffer
    // had to wait for the peak.
    EXPECT_EQ(Drain(intake, &samples), (std::vector<uint32_t>{1280, 6}));
    EXPECT_EQ(samples[0], 23197);
    // The gain is 23197.26 / 1000, so -500 becomes -11598.63, which is cut towards zero and not
    // rounded.
    EXPECT_EQ(samples[1], -11598);
    EXPECT_EQ(samples[3], 162);  // 7 x 23197.26 / 1000

    // A second end marker queues nothing again.
    EndInput(intake);
    EXPECT_TRUE(Drain(intake).empty());

    // Per write, with a peak of 100: louder samples saturate.
    intake.EnableDBNorm(100);
    // New audio is accepted after an end without a Clear. With a gain of about 231.97, the samples
    // 100 and 50 become 23197 and 11598, while the two extremes would overflow 16 bits and are
    // clamped.
    Write(intake, SamplesOf({100, -32768, 32767, 50}));
    EndInput(intake);
    samples.clear();
    Drain(intake, &samples);
    EXPECT_EQ(samples, (std::vector<int16_t>{23197, -32768, 32767, 11598}));

    intake.DisableDBNorm();
    Write(intake, SamplesOf({0, -32768}));
    // Switched on with unnormalised samples still held back. Those do not enter the peak, which is
    // why the log reports 0 in spite of the -32768 before.
    intake.EnableDBNorm(0);
    Write(intake, SamplesOf({0, 0}));
    {
        LogCapture log;
        EndInput(intake);
        EXPECT_TRUE(log.Contains("sample max is 0"));
    }
    samples.clear();
    Drain(intake, &samples);
    // With a peak of 0 there is no gain to compute, so the samples pass unchanged, behind the
    // earlier ones.
    EXPECT_EQ(samples, (std::vector<int16_t>{0, -32768, 0, 0}));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
