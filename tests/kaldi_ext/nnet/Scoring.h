// What the tests of both kinds of network score with.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kaldi_ext/io/StreamIo.h"
#include "kaldi_ext/nnet2/DecodableNnet2Online.h"
#include "kaldi_ext/nnet3/DecodableAmNnetLoopedOnline.h"

namespace kaldi {

using Rows = std::vector<std::vector<float>>;

// The bytes of a file in tests/data/networks, and the matrix in one.
std::string NetworkFile(const std::string& name);
Rows ReadRows(const std::string& name);

// Something like features, the same on every call.
Rows MadeUpFeatures(int frames, int dim);

template <typename AcousticModel>
struct Model {
    explicit Model(const std::string& bytes, bool half = false) {
        std::istringstream in(bytes);
        bool binary = false;
        InitKaldiInputStream(in, &binary);
        transitions.Read(in, binary);
        am.Read(in, binary, half);
    }

    TransitionModel transitions;
    AcousticModel am;
};

using Nnet2Model = Model<nnet2::AmNnet>;
using Nnet3Model = Model<nnet3::AmNnetSimple>;

// Hands out stored frames as the test releases them, and throws if a discarded one is read.
class StoredFeatures : public OnlineFeatureInterface {
public:
    explicit StoredFeatures(Rows rows) : mRows(std::move(rows)) {}

    // The input is finished with the last frame. False once it was.
    bool Release(int frames);
    int32 FramesHeld() const { return mReady - mFirstHeld; }

    int32 Dim() const override { return static_cast<int32>(mRows.front().size()); }
    int32 NumFramesReady() const override { return mReady; }
    bool IsLastFrame(int32 frame) const override { return mReady == Total() && frame == mReady - 1; }
    void GetFrame(int32 frame, VectorBase<float>* feature) override;
    void DiscardFramesBefore(int32 frame) override;

private:
    int32 Total() const { return static_cast<int32>(mRows.size()); }

    Rows mRows;
    int32 mReady = 0;
    int32 mFirstHeld = 0;
};

// A decodable and what it has scored, by frame and pdf.
class Scoring {
public:
    Scoring(const Nnet2Model& model, OnlineFeatureInterface& features,
            const nnet2::DecodableNnet2OnlineOptions& options = {});
    Scoring(const Nnet3Model& model, OnlineFeatureInterface& features,
            const nnet3::NnetSimpleLoopedComputationOptions& options = {});

    DecodableInterface& Decodable() { return *mDecodable; }
    std::vector<float> ScoresOf(int frame);

    // Scores the frames that have become ready, and notes how many were.
    void CatchUp();

    Rows scores;
    std::vector<int> framesReady;

private:
    std::vector<int32> mIdOfPdf;
    std::unique_ptr<nnet3::DecodableNnetSimpleLoopedInfo> mInfo;
    std::unique_ptr<DecodableInterface> mDecodable;
};

// Scores all of `input`, releasing `feed` frames at a time.
template <typename AnyModel, typename... Options>
Rows Score(const AnyModel& model, const Rows& input, int feed, const Options&... options) {
    StoredFeatures features(input);
    Scoring scoring(model, features, options...);
    while (features.Release(feed)) {
        scoring.CatchUp();
    }
    return scoring.scores;
}

// Infinite if the shapes differ or a value is not a number.
float LargestDifference(const Rows& a, const Rows& b);

// The text of the error that `action` throws, or nothing.
template <typename Action>
std::string ErrorOf(Action action) {
    try {
        action();
    } catch (const KaldiError& error) {
        return error.what();
    }
    return {};
}

}  // namespace kaldi
