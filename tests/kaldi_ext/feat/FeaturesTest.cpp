// The features against what Kaldi computed; tests/data/features/README.md gives the tolerances.
#include <cmath>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "kaldi_ext/feat/OnlineNnet2FeaturePipeline.h"
#include "kaldi_ext/feat/OnlinePitchFeature.h"
#include "kaldi_ext/feat/SpectralComputer.h"
#include "kaldi_ext/io/CompressedMatrix.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kit/Files.h"

namespace kaldi {
namespace {

using Info = OnlineNnet2FeaturePipelineInfo;
using Rows = std::vector<std::vector<float>>;

constexpr int32 kChunk = 3200;
constexpr size_t kCepstra = 40;

// Samples keep their 16-bit scale, from -32768 to 32767; they are not brought to the range -1 to
// 1.
Vector<float> Audio(const std::string& clip) {
    const std::vector<int16_t> samples = TestKit::ReadWav(TestKit::DataPath("features/" + clip + ".wav"));
    return Vector<float>(std::vector<float>(samples.begin(), samples.end()));
}

Rows Reference(const std::string& name) {
    Matrix<float> matrix;
    ReadKaldiObject(TestKit::DataPath("features/" + name + ".mat"), &matrix);
    Rows rows;
    for (int32 row = 0; row < matrix.NumRows(); ++row) {
        rows.emplace_back(matrix.RowData(row), matrix.RowData(row) + matrix.NumCols());
    }
    return rows;
}

Rows Columns(Rows rows, size_t first, size_t count) {
    for (std::vector<float>& row : rows) {
        row = std::vector<float>(&row[first], &row[first] + count);
    }
    return rows;
}

Info KeywordInfo() {
    Info info({"mfcc", true});
    // Dither is 0 so that results can be compared with a reference. A negative upper frequency
    // counts down from half the sample rate: -200 means 7800 Hz.
    info.mfcc_opts = {{0}, {40, 40, -200}, kCepstra, false};
    info.pitch_process_opts = {0, 10, 10};
    return info;
}

// Appends the frames that are ready and not yet in `rows`.
void ReadNewFrames(OnlineFeatureInterface& source, Rows* rows) {
    // The number of rows is the next frame to read, so repeated calls go on where the last one
    // stopped. The ready count is asked for again each time round, which also catches frames that
    // another thread has just made ready.
    for (auto frame = static_cast<int32>(rows->size()); frame < source.NumFramesReady(); ++frame) {
        SubVector<float> row(rows->emplace_back(source.Dim()).data(), source.Dim());
        source.GetFrame(frame, &row);
    }
}

void ReadNewFrames(const OnlinePitchFeature& tracker, Rows* rows) {
    for (auto frame = static_cast<int32>(rows->size()); frame < tracker.NumFramesReady(); ++frame) {
        // The order matters: ExpectSameTrack takes column 0 as the nccf and column 1 as the pitch.
        rows->push_back({tracker.GetFrame(frame).nccf, tracker.GetFrame(frame).pitch});
    }
}

Rows ComputeAtOnce(const Info& info, const Vector<float>& audio) {
    OnlineNnet2FeaturePipeline pipeline(info);
    pipeline.AcceptWaveform(kSampleRate, audio);
    // Ending the input before reading releases the frames that would otherwise wait for more
    // audio.
    pipeline.InputFinished();
    Rows rows;
    ReadNewFrames(pipeline, &rows);
    return rows;
}

void ExpectNear(const Rows& actual, const Rows& expected, float tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t t = 0; t < actual.size(); ++t) {
        ASSERT_EQ(actual[t].size(), expected[t].size());
        for (size_t i = 0; i < actual[t].size(); ++i) {
            ASSERT_NEAR(actual[t][i], expected[t][i], tolerance) << "frame " << t << ", value " << i;
        }
    }
}

// Holds the track at two levels. Each pitch may be off by 4 percent, 8 Hz at 200 Hz, but 85
// percent of the frames must agree to 1e-4, and only on those is the nccf compared.
void ExpectSameTrack(const Rows& actual, const Rows& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    size_t same = 0;
    for (size_t t = 0; t < actual.size(); ++t) {
        const float error = std::fabs(actual[t][1] / expected[t][1] - 1);
        EXPECT_LE(error, 0.04) << "frame " << t;
        if (error <= 1e-4) {
            ++same;
            EXPECT_NEAR(actual[t][0], expected[t][0], 1e-4) << "frame " << t;
        }
    }
    EXPECT_GE(same * 100, actual.size() * 85);
}

void ExpectSamePitchColumns(const Rows& frames, const Rows& expected) {
    const Rows actual = Columns(frames, kCepstra, 3);
    // The sizes must match before the loop below indexes both. An ASSERT in the helper returns
    // only from the helper, so its failure has to end this function too.
    ASSERT_NO_FATAL_FAILURE(ExpectNear(actual, expected, 0.1F));
    for (size_t col = 0; col < 3; ++col) {
        size_t close = 0;
        for (size_t t = 0; t < actual.size(); ++t) {
            close += std::fabs(actual[t][col] - expected[t][col]) < 1e-4 ? 1 : 0;
        }
        // More than half of the values within 1e-4 means that the median error is below it. An
        // empty result fails, since 0 > 0 is false.
        EXPECT_GT(close * 2, actual.size()) << "the median error of column " << col;
    }
}

// Each frame as read when it became ready, and again at the end.
struct Streamed {
    // first and last hold the pipeline's frames, rawFirst and rawLast the tracker's. Both readings
    // are kept because later audio can change the pitch of a frame that was already ready.
    Rows first, last, rawFirst, rawLast;
};

// Feeds a clip in the chunks of a "frames_ready" table, and holds the counts against it.
Streamed Stream(const std::string& clip, const std::string& table) {
    const Vector<float> audio = Audio(clip);
    Info withoutPitch = KeywordInfo();
    withoutPitch.add_pitch = false;
    OnlineNnet2FeaturePipeline spectral(withoutPitch);
    OnlineNnet2FeaturePipeline pipeline(KeywordInfo());
    OnlinePitchFeature tracker;

    std::istringstream lines(TestKit::ReadFile(TestKit::DataPath("features/" + table + ".frames_ready.txt")));
    lines.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    Streamed result;
    int32 fed = 0;
    for (int32 samples, finished, mfcc, raw, all; lines >> samples >> finished >> mfcc >> raw >> all;) {
        // The table gives running totals, so a chunk is the difference from the line before: 3200
        // and then 6400 feeds samples 3200 to 6399.
        const SubVector<float> chunk(audio, fed, samples - fed);
        fed = samples;
        spectral.AcceptWaveform(kSampleRate, chunk);
        pipeline.AcceptWaveform(kSampleRate, chunk);
        tracker.AcceptWaveform(chunk);
        if (finished != 0) {
            pipeline.InputFinished();
            tracker.InputFinished();
        }
        EXPECT_EQ(std::tuple(spectral.NumFramesReady(), tracker.NumFramesReady(), pipeline.NumFramesReady()),
                  std::tuple(mfcc, raw, all));
        EXPECT_EQ(pipeline.IsLastFrame(all - 1), finished != 0);
        ReadNewFrames(pipeline, &result.first);
        ReadNewFrames(tracker, &result.rawFirst);
    }
    // These lists are still empty, so the reading starts again at frame 0, now with all the audio
    // known.
    ReadNewFrames(pipeline, &result.last);
    ReadNewFrames(tracker, &result.rawLast);
    return result;
}

TEST(Features, SpectralFeaturesMatchKaldi) {
    // The edits that keep a type's defaults still set dither to 0, since the default noise would
    // spoil the comparison with Kaldi.
    const struct {
        const char* name;
        const char* type;
        float tolerance;
        std::function<void(Info&)> edit;
    } cases[] = {
        {"mfcc40", "mfcc", 5e-3F, [](Info& info) { info.mfcc_opts = KeywordInfo().mfcc_opts; }},
        {"mfcc13_energy", "mfcc", 5e-3F, [](Info& info) { info.mfcc_opts.frame_opts.dither = 0; }},
        {"fbank80", "fbank", 2e-3F,
         [](Info& info) {
             info.fbank_opts = {{0}, {80, 20, 8000}};
         }},
        {"fbank23", "fbank", 2e-3F, [](Info& info) { info.fbank_opts.frame_opts.dither = 0; }},
        {"plp13", "plp", 2e-3F, [](Info& info) { info.plp_opts.frame_opts.dither = 0; }},
    };
    for (const auto& [name, type, tolerance, edit] : cases) {
        SCOPED_TRACE(name);
        Info info({type, false});
        edit(info);
        ExpectNear(ComputeAtOnce(info, Audio("short")), Reference(std::string("short.") + name), tolerance);
    }
}

TEST(Features, CompressionQuantisesLikeKaldi) {
    Rows rows = Reference("short.fbank80");
    CompressedMatrix compressed;
    for (std::vector<float>& row : rows) {
        // Each row is compressed as a matrix of its own, because the quantisation steps come from
        // the range of the values in one matrix. The view writes the result back into the row.
        SubMatrix<float> matrix(row.data(), 1, 80, 80);
        compressed.CopyFromMat(matrix);
        compressed.CopyToMat(&matrix);
    }
    ExpectNear(rows, Reference("short.fbank80_requantised"), 1e-5F);
}

TEST(Features, OnlinePitchMatchesKaldi) {
    for (const std::string clip : {"short", "long"}) {
        SCOPED_TRACE(clip);
        const Streamed streamed = Stream(clip, clip);
        ExpectSameTrack(streamed.rawFirst, Reference(clip + ".pitch_raw_first"));
        ExpectSameTrack(streamed.rawLast, Reference(clip + ".pitch_raw_final"));
        const Rows first = Reference(clip + ".online43_first");
        ExpectNear(Columns(streamed.first, 0, kCepstra), Columns(first, 0, kCepstra), 5e-3F);
        ExpectSamePitchColumns(streamed.first, Columns(first, kCepstra, 3));
        ExpectSamePitchColumns(streamed.last, Reference(clip + ".pitch3_final"));
    }
}

TEST(Features, UnevenChunksMatchKaldi) {
    // Only the first readings are checked, against a reference of their own: they depend on how
    // much audio had come when the frame was read.
    ExpectSamePitchColumns(Stream("short", "short_uneven").first, Reference("short_uneven.pitch3_first"));
}

TEST(Features, DiscardingChangesNoLaterFrame) {
    const Vector<float> audio = Audio("long");
    OnlineNnet2FeaturePipeline pipeline(KeywordInfo());
    Rows rows;
    for (int32 fed = 0; fed < audio.Dim(); fed += kChunk) {
        pipeline.AcceptWaveform(kSampleRate,
                                SubVector<float>(audio, fed, std::min(kChunk, audio.Dim() - fed)));
        if (fed + kChunk >= audio.Dim()) {
            // The input has to end before this pass reads, or the last frames would be missing
            // from rows.
            pipeline.InputFinished();
        }
        ReadNewFrames(pipeline, &rows);
        // Asks to drop everything; as the two checks at the end show, the newest ready frame stays
        // readable and the one before it is gone.
        pipeline.DiscardFramesBefore(std::numeric_limits<int32>::max());
    }
    EXPECT_EQ(rows, Stream("long", "long").first);

    Vector<float> frame(pipeline.Dim());
    EXPECT_NO_THROW(pipeline.GetFrame(pipeline.NumFramesReady() - 1, &frame));
    EXPECT_THROW(pipeline.GetFrame(pipeline.NumFramesReady() - 2, &frame), KaldiError);
}

TEST(Features, DigitalSilenceOfAnyLengthGivesPlainFrames) {
    std::vector<float> silent(kCepstra + 3);
    silent[0] = -100.8285F;
    // A frame takes 400 samples and the next starts 160 later: 96000 samples give (96000 - 400) /
    // 160 + 1 = 598, rounded down, and 399 give none.
    for (const auto& [samples, frames] : {std::pair{0, 0}, {1, 0}, {399, 0}, {400, 1}, {96000, 598}}) {
        ExpectNear(ComputeAtOnce(KeywordInfo(), Vector<float>(samples)), Rows(frames, silent), 1e-3F);
    }
}

TEST(Features, NoiseIsOnByDefaultAndRepeatable) {
    const Info info({"plp", true});
    const Vector<float> silence(kSampleRate);
    const Rows rows = ComputeAtOnce(info, silence);
    EXPECT_EQ(rows, ComputeAtOnce(info, silence));
    // The squares of 400 samples of variance 1 sum to about 400, whose logarithm is 5.99; the
    // margin of 0.3 covers the spread.
    EXPECT_NEAR(rows[0].front(), std::log(kFrameLength), 0.3) << "the energy of unit dither";
    EXPECT_NE(rows[0].back(), rows[1].back()) << "the noise on the slope of the pitch";
}

TEST(Features, OneThreadFeedsWhileAnotherReads) {
    const Vector<float> audio = Audio("short");
    OnlineNnet2FeaturePipeline pipeline(KeywordInfo());
    std::thread feeder([&] {
        for (int32 fed = 0; fed < audio.Dim(); ++fed) {
            pipeline.AcceptWaveform(kSampleRate, SubVector<float>(audio, fed, 1));
        }
        pipeline.InputFinished();
    });
    Rows rows;
    // Before the first frame this asks about frame -1, so that must answer false. The reader polls
    // without waiting, and the loop ends once the input is finished and its last frame is read.
    while (!pipeline.IsLastFrame(static_cast<int32>(rows.size()) - 1)) {
        ReadNewFrames(pipeline, &rows);
    }
    feeder.join();
    // The pitch columns are left out, as their first readings depend on how the two threads
    // interleave.
    ExpectNear(Columns(rows, 0, kCepstra), Reference("short.mfcc40"), 5e-3F);
}

TEST(Features, ImpossibleOptionsAreRefused) {
    // The starting options have 40 bins from 40 to 7800 Hz, so 41 cepstra are too many, 8001
    // passes half the sample rate, and -7990 means 10 Hz, below the lower edge.
    const std::function<void(Info&)> edits[] = {
        [](Info& info) { info.feature_type = ""; },
        [](Info& info) { info.mfcc_opts.mel_opts.num_bins = 2; },
        [](Info& info) { info.mfcc_opts.mel_opts.num_bins = std::numeric_limits<int32>::max(); },
        [](Info& info) { info.mfcc_opts.mel_opts.low_freq = -1; },
        [](Info& info) { info.mfcc_opts.mel_opts.high_freq = 8001; },
        [](Info& info) { info.mfcc_opts.mel_opts.high_freq = -7990; },
        [](Info& info) { info.mfcc_opts.num_ceps = 0; },
        [](Info& info) { info.mfcc_opts.num_ceps = 41; },
        [](Info& info) { info.pitch_process_opts.normalization_right_context = -1; },
    };
    for (const auto& edit : edits) {
        Info info = KeywordInfo();
        edit(info);
        EXPECT_THROW(OnlineNnet2FeaturePipeline{info}, KaldiError) << "case " << &edit - edits;
    }
}

TEST(Features, MisuseIsAnError) {
    OnlineNnet2FeaturePipeline pipeline(KeywordInfo());
    const Vector<float> chunk(kChunk);
    EXPECT_THROW(pipeline.AcceptWaveform(8000, chunk), KaldiError);
    pipeline.AcceptWaveform(kSampleRate, chunk);
    Vector<float> frame(pipeline.Dim());
    Vector<float> narrow(kCepstra);
    // Ready frames run from 0 to NumFramesReady() - 1, so the count itself is the first index out
    // of range; narrow has 40 places for 43 values.
    EXPECT_THROW(pipeline.GetFrame(pipeline.NumFramesReady(), &frame), KaldiError);
    EXPECT_THROW(pipeline.GetFrame(-1, &frame), KaldiError);
    EXPECT_THROW(pipeline.GetFrame(0, &narrow), KaldiError);
    pipeline.InputFinished();
    EXPECT_THROW(pipeline.AcceptWaveform(kSampleRate, chunk), KaldiError);
}

}  // namespace
}  // namespace kaldi
