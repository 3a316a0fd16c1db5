/*
 * Decodes sample clips from audio to best path with the nnet2 and nnet3 decoders. Audio goes into
 * a feature pipeline in pieces, the decoder is advanced after each, and the path is compared with
 * a stored one, with that of another search, or just for a word. Further tests restart a decoder
 * in the middle of a clip, run it without a second graph, and let another thread feed the audio
 * and compute the network. The fixture shares one graph and one model of each kind among the
 * tests.
 */
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <fst/vector-fst.h>
#include <gmock/gmock.h>

#include "kaldi_ext/feat/OnlineNnet2FeaturePipeline.h"
#include "kaldi_ext/fstext/FstIo.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kaldi_ext/io/Vector.h"
#include "kaldi_ext/search/SingleUtteranceNnet2DecoderExt.h"
#include "kaldi_ext/search/SingleUtteranceNnet3DecoderExt.h"
#include "kit/Audio.h"
#include "kit/Files.h"
#include "kit/SampleSearch.h"

namespace kaldi {
namespace {

using Labels = std::vector<int32_t>;
using TestKit::SampleFeatures;
using TestKit::SampleModel;
using TestKit::SampleSearch;

constexpr size_t kChunkSamples = 3200;

// A phone of the best path: its phone id, frames and the sum of its scores.
struct Segment {
    int32_t phone;
    int32_t frames;
    float score;
};

struct ClipPath {
    Labels words;
    std::vector<Segment> segments;
};

// The sample's topologies never lead back into the first state of an HMM, so a phone starts wherever its
// first state follows another.
ClipPath Segmented(const TransitionModel& model, const Lattice& path) {
    ClipPath found;
    // Transition ids count from 1, so 0 means that no frame has been seen yet.
    int32_t previous = 0;
    for (const LatticeArc& arc : path.Arcs()) {
        if (arc.olabel != 0) {
            found.words.push_back(arc.olabel);
        }
        // An arc without input takes no frame but may still carry a word, which is why words are
        // picked up before this.
        if (arc.ilabel == 0) {
            continue;
        }
        // HMM states 0 0 1 2 0 1 make phones of 4 and 2 frames: the second 0 follows another 0 and
        // is a repeat, the third follows 2 and starts a phone.
        const bool starts = previous == 0 || (model.TransitionIdToHmmState(arc.ilabel) == 0 &&
                                              model.TransitionIdToHmmState(previous) != 0);
        if (starts) {
            found.segments.push_back({model.TransitionIdToPhone(arc.ilabel), 0, 0});
        }
        ++found.segments.back().frames;
        found.segments.back().score -= arc.weight.acousticCost;
        previous = arc.ilabel;
    }
    return found;
}

std::map<std::string, ClipPath> ExpectedPaths() {
    std::ifstream in(TestKit::SamplePath("clips/best-paths.txt"));
    std::map<std::string, ClipPath> paths;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        std::string words;
        std::string segments;
        // A line holds the clip's file name, its word ids and its segments, separated by tabs. A
        // segment is phone, frames and score joined by commas, such as 12,8,-3.5, with spaces
        // between segments.
        std::getline(fields, name, '\t');
        std::getline(fields, words, '\t');
        std::getline(fields, segments);
        ClipPath& path = paths[name.substr(0, name.find(".wav"))];
        std::istringstream wordIds(words);
        path.words = {std::istream_iterator<int32_t>(wordIds), {}};
        std::istringstream parts(segments);
        for (std::string part; parts >> part;) {
            Segment segment{};
            char comma = 0;
            std::istringstream(part) >> segment.phone >> comma >> segment.frames >> comma >> segment.score;
            path.segments.push_back(segment);
        }
    }
    return paths;
}

// Feeds a clip in the chunks in which the reference paths were made, searching after each.
Lattice Decode(const std::string& clip, OnlineNnet2FeaturePipeline& features,
               SingleUtteranceNnetDecoder& decoder) {
    const TestKit::Audio samples = TestKit::Clip(clip);
    // The last chunk may be shorter: 8000 samples would go in as 3200, 3200 and 1600.
    for (size_t begin = 0; begin < samples.size(); begin += kChunkSamples) {
        const size_t end = std::min(samples.size(), begin + kChunkSamples);
        features.AcceptWaveform(kSampleRate,
                                Vector<float>(std::vector<float>(&samples[begin], &samples[end])));
        decoder.AdvanceDecoding();
    }
    // The last frames wait for later context that will not come. Declaring the end makes them
    // ready, and the search must be advanced once more to take them in.
    features.InputFinished();
    decoder.AdvanceDecoding();
    Lattice best;
    decoder.GetBestPath(false, &best, nullptr);
    return best;
}

class SampleVoice : public testing::Test {
protected:
    // Loaded once for the suite, so tests must leave the graph and models unchanged. The graph's
    // ownership is released to a plain pointer, which TearDownTestSuite deletes along with the
    // models.
    static void SetUpTestSuite() {
        sGraph = fst::ReadFstKaldi(TestKit::SamplePath("graph/wakeup.fst")).release();
        sNnet2 = new SampleModel<nnet2::AmNnet>("nnet2.mdl");
        sNnet3 = new SampleModel<nnet3::AmNnetSimple>("nnet3.mdl");
    }
    static void TearDownTestSuite() {
        delete sGraph;
        delete sNnet2;
        delete sNnet3;
    }

    static fst::StdVectorFst* sGraph;
    static SampleModel<nnet2::AmNnet>* sNnet2;
    static SampleModel<nnet3::AmNnetSimple>* sNnet3;
};

fst::StdVectorFst* SampleVoice::sGraph = nullptr;
SampleModel<nnet2::AmNnet>* SampleVoice::sNnet2 = nullptr;
SampleModel<nnet3::AmNnetSimple>* SampleVoice::sNnet3 = nullptr;

TEST_F(SampleVoice, EachClipTakesKaldisPath) {
    OnlineNnet2DecodingConfig config;
    config.decoder_opts = SampleSearch();
    for (const auto& [clip, expected] : ExpectedPaths()) {
        SCOPED_TRACE(clip);
        OnlineNnet2FeaturePipeline features(SampleFeatures());
        SingleUtteranceNnet2DecoderExt decoder(config, config, sNnet2->transitions, sNnet2->am, *sGraph,
                                               nullptr, &features);
        const ClipPath found = Segmented(sNnet2->transitions, Decode(clip, features, decoder));

        EXPECT_EQ(found.words, expected.words);
        // A different number of segments ends the test here, since the loop below reads both lists
        // with one index.
        ASSERT_EQ(found.segments.size(), expected.segments.size());
        int32_t end = 0;
        int32_t expectedEnd = 0;
        for (size_t i = 0; i < found.segments.size(); ++i) {
            const Segment& segment = found.segments[i];
            const Segment& other = expected.segments[i];
            // Boundaries are compared as running totals, so one that moved by a frame does not
            // count twice: lengths 11 and 4 against 10 and 5 end at 11 and 15 against 10 and 15.
            // Scores are compared per frame, because a moved boundary changes the sums.
            end += segment.frames;
            expectedEnd += other.frames;
            EXPECT_EQ(segment.phone, other.phone) << i;
            EXPECT_NEAR(end, expectedEnd, 1) << i;
            EXPECT_NEAR(segment.score / segment.frames, other.score / other.frames, 0.02) << i;
        }
    }
}

TEST_F(SampleVoice, TheWakeClipsWakeWithTheNnet3ModelToo) {
    const LatticeFasterDecoderConfig config = SampleSearch();
    // One info serves the decoders of all three clips, while features and decoder are new for
    // each, so no search state carries over.
    const nnet3::DecodableNnetSimpleLoopedInfo info({}, sNnet3->am);
    for (const char* clip : {"wake-1", "wake-2", "wake-3-noisy"}) {
        SCOPED_TRACE(clip);
        OnlineNnet2FeaturePipeline features(SampleFeatures());
        SingleUtteranceNnet3DecoderExt decoder(config, sNnet3->transitions, info, *sGraph, &features);
        const ClipPath found = Segmented(sNnet3->transitions, Decode(clip, features, decoder));
        EXPECT_THAT(found.words, testing::Contains(1));
    }
}

}  // namespace
}  // namespace kaldi

namespace kaldi {
namespace {

// Feeds one more piece of a clip and decodes what became ready; returns the frames decoded since the base.
int32_t FeedAndDecode(const TestKit::Audio& samples, size_t begin, size_t end,
                      OnlineNnet2FeaturePipeline& features, SingleUtteranceNnetDecoder& decoder) {
    // The end of the input is not declared, so frames still waiting for later audio stay undecoded
    // until the next piece.
    features.AcceptWaveform(kSampleRate, Vector<float>(std::vector<float>(&samples[begin], &samples[end])));
    decoder.AdvanceDecoding();
    int32_t frames = -1;
    int32_t frames2 = -1;
    decoder.NumFramesDecoded(frames, frames2);
    return frames;
}

Labels Inputs(const Lattice& path) {
    Labels inputs;
    EXPECT_TRUE(GetLinearSymbolSequence(path, &inputs, nullptr, nullptr));
    return inputs;
}

TEST_F(SampleVoice, Nnet2RestartsGoOnWhereTheSearchStopped) {
    const TestKit::Audio samples = TestKit::Clip("wake-1");
    OnlineNnet2DecodingConfig config;
    config.decoder_opts = SampleSearch();
    OnlineNnet2FeaturePipeline features(SampleFeatures());
    SingleUtteranceNnet2DecoderExt decoder(config, config, sNnet2->transitions, sNnet2->am, *sGraph, sGraph,
                                           &features);
    Lattice best;
    Lattice best2;
    CompactLattice lattice;
    CompactLattice lattice2;
    EXPECT_THROW(decoder.GetLattice(false, &lattice, &lattice2), KaldiError);

    const int32_t first = FeedAndDecode(samples, 0, 8000, features, decoder);
    ASSERT_GT(first, 0);
    // The base moves up by the frames decoded and the count starts again, so the pieces add up: 40
    // and then 50 decoded frames would put the base at 90.
    decoder.ResetDecoding();
    const int32_t second = FeedAndDecode(samples, 8000, 16000, features, decoder);
    decoder.ResetDecoding();
    int32_t base = -1;
    decoder.GetBaseFrame(base);
    EXPECT_EQ(base, first + second);

    // Both searches read the same scores over the same graph, so they agree on every frame.
    FeedAndDecode(samples, 16000, samples.size(), features, decoder);
    decoder.GetBestPath(false, &best, &best2);
    EXPECT_EQ(Inputs(best), Inputs(best2));
    EXPECT_EQ(best.Final(best.NumStates() - 1), best2.Final(best2.NumStates() - 1));
    decoder.GetLattice(false, &lattice, &lattice2);
    ASSERT_FALSE(lattice.empty());
    EXPECT_EQ(lattice.size(), lattice2.size());

    int32_t frames = 0;
    int32_t frames2 = 0;
    decoder.NumFramesDecoded(frames, frames2);
    EXPECT_EQ(frames, frames2);
    // Asking to keep frames moves the base by the other 10 alone, and the kept ones count as
    // decoded at once, in both searches: of 60 frames 50 would stay, and a base of 90 would become
    // 100.
    const int32_t kept = frames - 10;
    decoder.ResetDecoding(kept);
    decoder.GetBaseFrame(base);
    EXPECT_EQ(base, first + second + 10);
    decoder.NumFramesDecoded(frames, frames2);
    EXPECT_EQ(std::pair(frames, frames2), std::pair(kept, kept));
}

TEST_F(SampleVoice, Nnet2WithoutASecondGraphLeavesTheSecondResults) {
    const TestKit::Audio samples = TestKit::Clip("lamp");
    OnlineNnet2DecodingConfig config;
    config.decoder_opts = SampleSearch();
    OnlineNnet2FeaturePipeline features(SampleFeatures());
    SingleUtteranceNnet2DecoderExt decoder(config, config, sNnet2->transitions, sNnet2->am, *sGraph, nullptr,
                                           &features);
    FeedAndDecode(samples, 0, samples.size(), features, decoder);
    int32_t frames = 0;
    // The -7, and below it the one state and the two entries, are markers that must come through
    // unchanged, although places for the second results are passed in.
    int32_t frames2 = -7;
    decoder.NumFramesDecoded(frames, frames2);
    EXPECT_GT(frames, 0);
    EXPECT_EQ(frames2, -7);

    Lattice best;
    Lattice best2;
    best2.AddState();
    CompactLattice lattice;
    CompactLattice lattice2(2);
    decoder.GetBestPath(false, &best, &best2);
    decoder.GetLattice(false, &lattice, &lattice2);
    EXPECT_EQ(best2.NumStates(), 1);
    EXPECT_EQ(lattice2.size(), 2u);
    EXPECT_GT(best.NumStates(), 1);
}

TEST_F(SampleVoice, Nnet3RestartsButKeepsNoFrames) {
    const TestKit::Audio samples = TestKit::Clip("wake-2");
    const LatticeFasterDecoderConfig config = SampleSearch();
    const nnet3::DecodableNnetSimpleLoopedInfo info({}, sNnet3->am);
    OnlineNnet2FeaturePipeline features(SampleFeatures());
    SingleUtteranceNnet3DecoderExt decoder(config, sNnet3->transitions, info, *sGraph, &features);
    CompactLattice lattice;
    EXPECT_THROW(decoder.GetLattice(false, &lattice, nullptr), KaldiError);

    const int32_t first = FeedAndDecode(samples, 0, 8000, features, decoder);
    ASSERT_GT(first, 0);
    // With a number of frames to keep, the call has no effect on the count, which remains at
    // first. The marker values show that neither a second count nor a base is filled in.
    decoder.ResetDecoding(first / 2);
    int32_t frames = 0;
    int32_t frames2 = -7;
    decoder.NumFramesDecoded(frames, frames2);
    EXPECT_EQ(std::pair(frames, frames2), std::pair(first, -7));
    int32_t base = -3;
    decoder.GetBaseFrame(base);
    EXPECT_EQ(base, -3);

    // The restarted search numbers its frames from where the last one stopped.
    decoder.ResetDecoding();
    const int32_t second = FeedAndDecode(samples, 8000, samples.size(), features, decoder);
    EXPECT_GT(second, 0);
    // NumFramesReady still counts from the beginning of the audio, so the second search has
    // decoded whatever lies after first.
    EXPECT_EQ(second, decoder.NumFramesReady() - first);
}

TEST_F(SampleVoice, Nnet3SearchesWhatAnotherThreadHasComputed) {
    const TestKit::Audio samples = TestKit::Clip("wake-3-noisy");
    const LatticeFasterDecoderConfig config = SampleSearch();
    const nnet3::DecodableNnetSimpleLoopedInfo info({}, sNnet3->am);

    // The reference is the same clip in the same chunks, searched on one thread by a decoder of
    // its own.
    Labels alone;
    {
        OnlineNnet2FeaturePipeline features(SampleFeatures());
        SingleUtteranceNnet3DecoderExt decoder(config, sNnet3->transitions, info, *sGraph, &features);
        alone = Inputs(Decode("wake-3-noisy", features, decoder));
    }

    OnlineNnet2FeaturePipeline features(SampleFeatures());
    SingleUtteranceNnet3DecoderExt decoder(config, sNnet3->transitions, info, *sGraph, &features);
    std::atomic<bool> computed{false};
    // This thread feeds the audio and runs the network, while the test's thread searches frames
    // whose scores are there. Frames can be left over after the last piece, so the loop behind
    // InputFinished goes on until the computed count covers those that are ready.
    std::thread network([&] {
        for (size_t begin = 0; begin < samples.size(); begin += kChunkSamples) {
            const size_t end = std::min(samples.size(), begin + kChunkSamples);
            features.AcceptWaveform(kSampleRate,
                                    Vector<float>(std::vector<float>(&samples[begin], &samples[end])));
            decoder.NnetComputing();
        }
        features.InputFinished();
        while (decoder.NumFramesNnetComputed() < decoder.NumFramesReady()) {
            decoder.NnetComputing();
        }
        computed = true;
    });
    while (!computed) {
        decoder.AdvanceDecodingByNnetComputed();
    }
    network.join();
    // The flag may be set just after a search has returned, ending the loop with the last chunk
    // not yet searched. This call takes in what is left, now that the other thread has ended.
    decoder.AdvanceDecodingByNnetComputed();

    Lattice best;
    decoder.GetBestPath(false, &best, nullptr);
    // The last chunk's padding was computed too, but it is no part of the audio.
    EXPECT_GT(decoder.NumFramesNnetComputed(), decoder.NumFramesReady());
    EXPECT_EQ(Inputs(best), alone);
}

}  // namespace
}  // namespace kaldi
