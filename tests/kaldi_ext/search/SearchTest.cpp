/*
 * Runs the online lattice decoder over score matrices read from disk and compares its best paths,
 * n-best lists, raw lattice and endpoint decisions with values held in text files. A Search builds
 * graph, model, scores and decoder from the head of such a file, and the tests then step that one
 * decoder forward, so the blocks of a file must come in rising frame order. StoredScores stands
 * where a network would and notes which frames the decoder asks for. LongSearch plays a matrix in
 * a loop, to check what is kept and what is forgotten over thousands of frames. The last test
 * covers refused graphs and calls made out of order.
 */
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <numeric>
#include <sstream>
#include <tuple>

#include <fst/vector-fst.h>
#include <gmock/gmock.h>

#include "kaldi_ext/fstext/FstIo.h"
#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/DecodableInterface.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "kaldi_ext/io/Matrix.h"
#include "kaldi_ext/search/LatticeFasterOnlineDecoder.h"
#include "kaldi_ext/search/OnlineEndpoint.h"
#include "kit/Files.h"

namespace kaldi {
namespace {

using Labels = std::vector<int32_t>;

std::string SearchPath(const std::string& name) {
    return TestKit::DataPath("search/" + name);
}

std::vector<std::string> Lines(const std::string& name) {
    std::ifstream in(SearchPath(name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "key value key value ..." after the first `skip` words.
std::map<std::string, std::string> Fields(const std::string& line, int skip = 0) {
    std::istringstream in(line);
    // A key with no value after it is dropped, and a repeated key keeps its last value. With skip
    // 2, "path final frames 32 arcs 5" gives frames=32 and arcs=5.
    std::string key;
    while (skip-- > 0) {
        in >> key;
    }
    std::map<std::string, std::string> fields;
    for (std::string value; in >> key && in >> value;) {
        fields[key] = value;
    }
    return fields;
}

// Reading stops at the first word that is not a number, and empty text gives no labels.
Labels ParseLabels(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<int32_t>(in), {}};
}

// Hands out the rows of a stored matrix: the column of an input label is its pdf, or the label less one
// where there is no model. Notes the frames asked for; past the end it starts over at the first row.
class StoredScores : public DecodableInterface {
public:
    // A negative count means one frame for each row. A count above the rows is allowed, since
    // LogLikelihood wraps round.
    StoredScores(const std::string& matrix, const TransitionModel* model, int32_t frames = -1)
        : mModel(model) {
        ReadKaldiObject(SearchPath(matrix), &mScores);
        mFrames = frames < 0 ? mScores.NumRows() : frames;
    }

    float LogLikelihood(int32_t frame, int32_t label) override {
        // The frame is noted as asked, before wrapping, so tests see absolute numbers even when
        // the matrix repeats.
        asked.push_back(frame);
        // Without a model, label 3 reads column 2, because label 0 is epsilon and has no column.
        const int32_t column = mModel != nullptr ? mModel->TransitionIdToPdf(label) : label - 1;
        return mScores.RowData(frame % mScores.NumRows())[column];
    }
    // The end follows the frame count given at construction, not the number of rows.
    bool IsLastFrame(int32_t frame) const override { return frame == mFrames - 1; }
    int32_t NumFramesReady() const override { return mFrames; }
    // Stays at zero until a test sets it, which is how a test plays a network that has got
    // further.
    int32_t NumFramesNnetComputed() const override { return computed; }
    int32_t NumIndices() const override {
        return mModel != nullptr ? mModel->NumTransitionIds() : mScores.NumCols();
    }
    // Frees nothing: the counts are kept so that a test can compare them, call by call.
    void DeleteLogs(int32_t frames) override { deleted.push_back(frames); }

    // The distinct frames asked for since the last call.
    Labels TakeAsked() {
        Labels frames = asked;
        // std::unique drops only neighbouring repeats: 3 3 4 4 becomes 3 4, but 3 4 3 stays as it
        // is. A decoder that went back to an earlier frame would therefore show up in the
        // comparison.
        frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
        asked.clear();
        return frames;
    }

    Labels asked;
    Labels deleted;
    int32_t computed = 0;

private:
    // Not owned, and null when there is no model. The model must outlive the scores.
    const TransitionModel* mModel;
    Matrix<float> mScores;
    int32_t mFrames;
};

// A decoder, its graph, model and scores, as the four lines at the head of an expected-result file name them.
struct Search {
    explicit Search(const std::vector<std::string>& head) {
        // The leading word of each head line is cut off by length, not checked by name, so the
        // four lines must keep their order.
        graph = fst::ReadFstKaldi(SearchPath(head[0].substr(6)));
        const std::string modelName = head[1].substr(6);
        if (modelName != "none") {
            ReadKaldiObject(SearchPath(modelName), &model);
        }
        // With "none" the member model stays unread, and the null pointer makes the scores map
        // label to column directly.
        const TransitionModel* scored = modelName == "none" ? nullptr : &model;
        scores = std::make_unique<StoredScores>(head[2].substr(9), scored);

        std::map<std::string, std::string> options = Fields(head[3]);
        // Each option must be present: a missing one comes back as an empty string, on which
        // std::stof and std::stoi throw.
        config.beam = std::stof(options["beam"]);
        config.max_active = std::stoi(options["max_active"]);
        config.min_active = std::stoi(options["min_active"]);
        config.lattice_beam = std::stof(options["lattice_beam"]);
        decoder = scored != nullptr ? std::make_unique<LatticeFasterOnlineDecoder>(*graph, config, model)
                                    : std::make_unique<LatticeFasterOnlineDecoder>(*graph, config);
        // The decoder refuses to advance before this call.
        decoder->InitDecoding();
    }

    // Decodes up to `frames`; `final` finalises there.
    void DecodeTo(int32_t frames, bool final) {
        // The target is counted from the start of the search, so only the difference is requested:
        // going to 20 after 12 asks for 8 more.
        decoder->AdvanceDecoding(scores.get(), frames - decoder->NumFramesDecoded());
        ASSERT_EQ(decoder->NumFramesDecoded(), frames);
        // No advance is possible after finalising, so a final block has to be the last one that
        // decodes new frames.
        if (final) {
            decoder->FinalizeDecoding();
        }
    }

    std::unique_ptr<fst::StdVectorFst> graph;
    // The scores keep a pointer to this member, so it is declared before them and destroyed after
    // them. For the same reason a Search must not be moved once built.
    TransitionModel model;
    std::unique_ptr<StoredScores> scores;
    LatticeFasterDecoderConfig config;
    std::unique_ptr<LatticeFasterOnlineDecoder> decoder;
};

// The parameter is the middle part of the name of an expected-result file.
class BestPath : public testing::TestWithParam<const char*> {};

// After the head, each block is one line of fields followed by as many arc lines as its "arcs"
// field says. One decoder runs through all the blocks, so each is checked on a search that has
// already been queried.
TEST_P(BestPath, IsKaldisAtEveryBlock) {
    const std::vector<std::string> lines = Lines(std::string("best-path-") + GetParam() + ".txt");
    Search setup(lines);
    for (size_t line = 4; line < lines.size();) {
        SCOPED_TRACE(lines[line]);
        std::map<std::string, std::string> block = Fields(lines[line], 2);
        // rfind from position 0 can match only at the start of the line, which makes it a prefix
        // test.
        const bool final = lines[line].rfind("path final", 0) == 0;
        setup.DecodeTo(std::stoi(block["frames"]), final);

        Lattice path;
        ASSERT_TRUE(setup.decoder->GetBestPath(&path, final));
        const size_t arcCount = std::stoul(block["arcs"]);
        // Fatal, because the arcs are indexed by the expected count below.
        ASSERT_EQ(path.Arcs().size(), arcCount);
        LatticeWeight total;
        ++line;
        for (size_t arc = 0; arc < arcCount; ++arc, ++line) {
            std::istringstream in(lines[line]);
            LatticeArc expected;
            in >> expected.ilabel >> expected.olabel >> expected.weight.graphCost >>
                expected.weight.acousticCost;
            const LatticeArc& found = path.Arcs()[arc];
            // Labels must match exactly and end the test if they don't, while costs get a
            // tolerance for rounding.
            ASSERT_EQ(std::pair(found.ilabel, found.olabel), std::pair(expected.ilabel, expected.olabel))
                << arc;
            EXPECT_NEAR(found.weight.graphCost, expected.weight.graphCost, 1e-3) << arc;
            EXPECT_NEAR(found.weight.acousticCost, expected.weight.acousticCost, 1e-3) << arc;
        }

        Labels words;
        ASSERT_TRUE(GetLinearSymbolSequence(path, nullptr, &words, &total));
        // Steps back to the block's own line: 8 - 3 - 1 = 4 in the example above.
        const std::string& tail = lines[line - arcCount - 1];
        // The word labels run to the end of the line, so "words" has to be the last field. The 5
        // is the length of that word.
        EXPECT_EQ(words, ParseLabels(tail.substr(tail.find("words") + 5)));
        EXPECT_NEAR(path.Final(path.NumStates() - 1).graphCost, std::stof(block["final_cost"]), 1e-3);
        // The totals add up the costs of many arcs, so they get a wider tolerance than a single
        // arc.
        EXPECT_NEAR(total.graphCost, std::stof(block["graph"]), 0.01);
        EXPECT_NEAR(total.acousticCost, std::stof(block["acoustic"]), 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Reference, BestPath,
                         testing::Values("wide", "keyword", "narrow", "max-active", "min-active",
                                         "no-final-state", "chain-wide", "chain-narrow", "ctc",
                                         "parallel-arcs"));

// Entries marked "in" must be found in the file's order, ahead of anything else the decoder
// returns. The other entries are not compared, and serve only to raise the limit on how many paths
// may come back.
TEST(NbestList, HoldsKaldisWordSequencesWithinTheLatticeBeam) {
    for (const char* name : {"nbest-flat.txt", "nbest-peaked.txt"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> lines = Lines(name);
        Search setup(lines);
        for (size_t line = 4; line < lines.size();) {
            SCOPED_TRACE(lines[line]);
            std::map<std::string, std::string> block = Fields(lines[line], 2);
            const bool final = lines[line].rfind("list final", 0) == 0;
            setup.DecodeTo(std::stoi(block["frames"]), final);
            const CompactLattice found = setup.decoder->GetNbestPaths(10, final);

            size_t entries = std::stoul(block["entries"]);
            size_t inside = 0;
            // The line index moves on in the loop header, so entries skipped by continue are still
            // consumed and the next block is found.
            for (++line; entries-- > 0; ++line) {
                const std::string& entry = lines[line];
                // An entry is cost, words and input labels between bars. In "in 12.5|4 7|1 1 2"
                // the bars are at 7 and 11, which gives cost 12.5, words 4 7 and inputs 1 1 2.
                const size_t bar = entry.find('|');
                const size_t bar2 = entry.find('|', bar + 1);
                const bool within = entry.rfind("in ", 0) == 0;
                if (!within) {
                    continue;
                }
                // Guards the index: the decoder may return fewer paths than there are entries
                // marked "in".
                ASSERT_LT(inside, found.size());
                Labels inputs;
                Labels words;
                LatticeWeight weight;
                ASSERT_TRUE(GetLinearSymbolSequence(found[inside], &inputs, &words, &weight));
                EXPECT_EQ(words, ParseLabels(entry.substr(bar + 1, bar2 - bar - 1))) << inside;
                EXPECT_EQ(inputs, ParseLabels(entry.substr(bar2 + 1))) << inside;
                EXPECT_NEAR(weight.Total(), std::stof(entry.substr(3, bar - 3)), 2e-3) << inside;
                ++inside;
            }
            EXPECT_LE(found.size(), std::stoul(block["entries"]));
        }
    }
}

// State numbers may differ between two equal lattices, so arcs are compared as sorted lists of
// labels and costs, without their states.
TEST(RawLattice, HoldsKaldisArcs) {
    const std::vector<std::string> lines = Lines("nbest-peaked.txt");
    Search setup(lines);
    setup.DecodeTo(32, true);
    Lattice lattice;
    ASSERT_TRUE(setup.decoder->GetRawLattice(&lattice, true));

    using Arc = std::tuple<int32_t, int32_t, float, float>;
    std::vector<Arc> expected;
    std::vector<float> expectedFinals;
    for (const std::string& line : Lines("raw-lattice-peaked.txt")) {
        std::istringstream in(line);
        std::vector<std::string> words{std::istream_iterator<std::string>(in), {}};
        // Six words make an arc, whose first two are not used here. Any other line gives a final
        // cost in its second word, so it needs at least two.
        if (words.size() == 6) {
            expected.emplace_back(std::stoi(words[2]), std::stoi(words[3]), std::stof(words[4]),
                                  std::stof(words[5]));
        } else {
            expectedFinals.push_back(std::stof(words[1]));
        }
    }
    std::vector<Arc> found;
    std::vector<float> finals;
    for (int32_t state = 0; state < lattice.NumStates(); ++state) {
        for (const LatticeArc& arc : lattice.Arcs(state)) {
            found.emplace_back(arc.ilabel, arc.olabel, arc.weight.graphCost, arc.weight.acousticCost);
        }
        // A state that is not final has infinite cost and is left out.
        if (std::isfinite(lattice.Final(state).Total())) {
            finals.push_back(lattice.Final(state).Total());
        }
    }
    EXPECT_EQ(lattice.NumStates(), 58);
    ASSERT_EQ(found.size(), 63u);
    // Tuples sort by input label, then output label, then costs, and both lists get the same order
    // before they are paired by index.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    for (size_t arc = 0; arc < found.size(); ++arc) {
        EXPECT_EQ(std::get<0>(found[arc]), std::get<0>(expected[arc])) << arc;
        EXPECT_EQ(std::get<1>(found[arc]), std::get<1>(expected[arc])) << arc;
        EXPECT_NEAR(std::get<2>(found[arc]), std::get<2>(expected[arc]), 1e-3) << arc;
        EXPECT_NEAR(std::get<3>(found[arc]), std::get<3>(expected[arc]), 1e-3) << arc;
    }
    std::sort(finals.begin(), finals.end());
    std::sort(expectedFinals.begin(), expectedFinals.end());
    ASSERT_EQ(finals.size(), expectedFinals.size());
    for (size_t state = 0; state < finals.size(); ++state) {
        EXPECT_NEAR(finals[state], expectedFinals[state], 1e-3);
    }
}

TEST(Endpoint, RulesHoldAtTheirBoundaries) {
    const OnlineEndpointConfig config;
    for (const std::string& line : Lines("endpoint-rules.txt")) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream in(line);
        int32_t frames = 0;
        int32_t silence = 0;
        float shift = 0;
        // Read as text because stream extraction does not accept "inf", whereas strtof does.
        std::string cost;
        bool detected = false;
        in >> frames >> silence >> shift >> cost >> detected;
        EXPECT_EQ(EndpointDetected(config, frames, silence, shift, std::strtof(cost.c_str(), nullptr)),
                  detected)
            << line;
    }
}

// The fifth line of the file names the silence phones. Each later line gives a frame count, the
// trailing silence, the relative final cost and one flag for each frame shift tried below, in that
// order.
TEST(Endpoint, FollowsTheSearchFrameByFrame) {
    const std::vector<std::string> lines = Lines("endpoints.txt");
    Search setup(lines);
    OnlineEndpointConfig config;
    config.silence_phones = Fields(lines[4])["silence_phones"];
    int32_t frames = 0;
    for (size_t line = 5; line < lines.size(); ++line) {
        if (lines[line].empty() || lines[line][0] == '#') {
            continue;
        }
        std::istringstream in(lines[line]);
        std::string cost;
        int32_t silence = 0;
        in >> frames >> silence >> cost;
        setup.DecodeTo(frames, false);
        SCOPED_TRACE(lines[line]);
        EXPECT_EQ(TrailingSilenceLength(setup.model, config.silence_phones, *setup.decoder), silence);
        const float expectedCost = std::strtof(cost.c_str(), nullptr);
        // Infinity is compared for equality, since the difference of two infinities is NaN and
        // would fail any tolerance.
        if (std::isinf(expectedCost)) {
            EXPECT_EQ(setup.decoder->FinalRelativeCost(), expectedCost);
        } else {
            EXPECT_NEAR(setup.decoder->FinalRelativeCost(), expectedCost, 1e-3);
        }
        for (const float shift : {0.03f, 0.11f, 0.7f}) {
            bool detected = false;
            in >> detected;
            EXPECT_EQ(EndpointDetected(config, setup.model, shift, *setup.decoder), detected) << shift;
        }
    }
    // Fails if the file held no line to check, which would otherwise pass unnoticed.
    EXPECT_GT(frames, 0);
}

// A search over the triphone model's scores, played over and over.
struct LongSearch : Search {
    LongSearch() : Search(Lines("best-path-keyword.txt")) {
        // Replaces the scores made by the base with ones that report 1 << 30 frames, so no test
        // here reaches the end of the input. The base has already read the model they point to.
        scores = std::make_unique<StoredScores>("loglikes-triphone.mat", &model, 1 << 30);
    }

    Labels AdvanceBy(int32_t frames) {
        // Clears earlier notes, so that the result lists just the frames asked for by this step.
        scores->TakeAsked();
        decoder->AdvanceDecoding(scores.get(), frames);
        return scores->TakeAsked();
    }

    // An arc with a nonzero input label uses up one frame and an epsilon arc none, so this is the
    // number of frames the path covers.
    int32_t EmittingArcsOfBestPath() {
        Lattice path;
        EXPECT_TRUE(decoder->GetBestPath(&path, false));
        return static_cast<int32_t>(std::count_if(path.Arcs().begin(), path.Arcs().end(),
                                                  [](const LatticeArc& arc) { return arc.ilabel != 0; }));
    }
};

// The end is not included: Range(3, 6) is 3 4 5.
Labels Range(int32_t first, int32_t end) {
    Labels frames(end - first);
    std::iota(frames.begin(), frames.end(), first);
    return frames;
}

// Past its first second the best path is kept in a compacted history, and each request traces only what is
// new. The lattice, kept apart, holds the same best path, which the n-best search finds on its own.
TEST(BestPath, ThroughALongSearchIsTheLatticesBest) {
    LongSearch search;
    constexpr int32_t kChunk = 40;
    for (int32_t frames = kChunk; frames <= 1600; frames += kChunk) {
        SCOPED_TRACE(frames);
        search.AdvanceBy(kChunk);
        Lattice path;
        ASSERT_TRUE(search.decoder->GetBestPath(&path, false));
        const CompactLattice best = search.decoder->GetNbestPaths(1, false);
        ASSERT_EQ(best.size(), 1u);
        Labels alignment;
        Labels words;
        LatticeWeight weight;
        Labels expectedAlignment;
        Labels expectedWords;
        LatticeWeight expectedWeight;
        ASSERT_TRUE(GetLinearSymbolSequence(path, &alignment, &words, &weight));
        ASSERT_TRUE(GetLinearSymbolSequence(best[0], &expectedAlignment, &expectedWords, &expectedWeight));
        // One input label for each frame since the start, so nothing was lost when older parts of
        // the path were compacted.
        ASSERT_EQ(alignment.size(), static_cast<size_t>(frames));
        ASSERT_EQ(alignment, expectedAlignment);
        ASSERT_EQ(words, expectedWords);
        EXPECT_NEAR(weight.Total(), expectedWeight.Total(), 1e-2);
    }

    // Forgetting leaves the end of that path, less the arc into the first kept frame.
    Lattice path;
    Labels before;
    ASSERT_TRUE(search.decoder->GetBestPath(&path, false));
    ASSERT_TRUE(GetLinearSymbolSequence(path, &before, nullptr, nullptr));
    search.decoder->ResetDecoding(50);
    Labels after;
    ASSERT_TRUE(search.decoder->GetBestPath(&path, false));
    ASSERT_TRUE(GetLinearSymbolSequence(path, &after, nullptr, nullptr));
    // Of 50 kept frames the first has no arc, which leaves the last 49 labels.
    EXPECT_EQ(after, Labels(before.end() - 49, before.end()));
}

// A lattice that follows the best paths keeps what it has of the last, and must end up as a fresh one.
TEST(BestPath, AFollowersLatticeIsTheWholePath) {
    LongSearch followed;
    LongSearch fresh;
    PathFollower follower;
    // Must live across the rounds, as the follower lets the decoder keep the unchanged start of
    // this lattice. The lattice to compare with is built anew each time.
    Lattice path;
    size_t kept = 0;
    size_t total = 0;
    for (int chunk = 1; chunk <= 100; ++chunk) {
        SCOPED_TRACE(chunk);
        for (LongSearch* search : {&followed, &fresh}) {
            search->AdvanceBy(20);
            // Forgets at chunks 35 and 70, so the follower also has to cope with a path whose
            // start has gone.
            if (chunk % 35 == 0) {
                search->decoder->ResetDecoding(300);
            }
        }
        const bool finalCosts = chunk % 7 == 0;
        ASSERT_TRUE(followed.decoder->GetBestPath(&path, finalCosts, &follower));
        Lattice expected;
        ASSERT_TRUE(fresh.decoder->GetBestPath(&expected, finalCosts));
        ASSERT_EQ(path.NumStates(), expected.NumStates());
        for (int32_t state = 0; state < path.NumStates(); ++state) {
            ASSERT_EQ(path.Final(state), expected.Final(state)) << state;
            ASSERT_EQ(path.NumArcs(state), expected.NumArcs(state)) << state;
        }
        for (size_t arc = 0; arc < path.Arcs().size(); ++arc) {
            const LatticeArc& found = path.Arcs()[arc];
            const LatticeArc& wanted = expected.Arcs()[arc];
            ASSERT_EQ(std::tie(found.ilabel, found.olabel, found.nextstate),
                      std::tie(wanted.ilabel, wanted.olabel, wanted.nextstate))
                << arc;
            // Both searches take the same steps on the same scores, so even the weights must be
            // identical.
            ASSERT_EQ(found.weight, wanted.weight) << arc;
        }
        kept += follower.sameArcs;
        total += path.Arcs().size();
    }
    // Rebuilding the whole lattice each time would pass the checks above. This one demands that
    // more than half of the arcs were reused.
    EXPECT_GT(kept, total / 2);
}

TEST(ResetDecoding, KeepsTheLastFramesAndGoesOnWhereTheSearchStopped) {
    LongSearch search;
    EXPECT_EQ(search.AdvanceBy(300), Range(0, 300));
    search.decoder->ResetDecoding(200);
    EXPECT_EQ(search.decoder->NumFramesDecoded(), 200);
    // 300 decoded less 200 kept puts the base at 100.
    EXPECT_EQ(search.decoder->BaseFrame(), 100);
    // The first kept frame has lost its arc.
    EXPECT_EQ(search.EmittingArcsOfBestPath(), 199);

    // The decoder goes on asking for absolute frames, whatever it has forgotten.
    EXPECT_EQ(search.AdvanceBy(100), Range(300, 400));
    EXPECT_EQ(search.EmittingArcsOfBestPath(), 299);
    search.decoder->ResetDecoding(200);
    EXPECT_EQ(search.decoder->BaseFrame(), 200);

    // Keeping all that there is changes nothing.
    search.decoder->ResetDecoding(200);
    // Asking for more than the 200 frames held is no error.
    search.decoder->ResetDecoding(500);
    EXPECT_EQ(search.decoder->BaseFrame(), 200);
    EXPECT_EQ(search.EmittingArcsOfBestPath(), 199);

    // The kept frames have no path from the start, and finalising leaves no lattice at all.
    Lattice lattice;
    EXPECT_TRUE(search.decoder->GetRawLattice(&lattice, false));
    EXPECT_TRUE(search.decoder->GetNbestPaths(10, false).empty());
    search.decoder->FinalizeDecoding();
    std::ostringstream warnings;
    // Captures the warning. The old buffer goes back before the checks, since this one dies with
    // the local stream.
    std::streambuf* const standardError = std::cerr.rdbuf(warnings.rdbuf());
    const bool produced = search.decoder->GetRawLattice(&lattice, true);
    std::cerr.rdbuf(standardError);
    EXPECT_FALSE(produced);
    EXPECT_EQ(warnings.str(),
              "WARNING (GetRawLattice()) GetRawLattice: no tokens active on frame 0: not producing "
              "lattice.\n");
    EXPECT_TRUE(search.decoder->GetBestPath(&lattice, true));
}

TEST(ResetDecoding, CountsFromTheBaseFrameItWasStartedWith) {
    LongSearch search;
    // Starts again with frame 500 as the first, so the first score asked for is 500 while the
    // count of decoded frames begins at zero.
    search.decoder->InitDecoding(500);
    EXPECT_EQ(search.AdvanceBy(1), Labels{500});
    EXPECT_EQ(search.decoder->NumFramesDecoded(), 1);
    search.AdvanceBy(299);
    search.decoder->ResetDecoding(200);
    // 500 + 300 decoded - 200 kept = 600, and the next frame is 600 + 200 = 800.
    EXPECT_EQ(search.decoder->BaseFrame(), 600);
    EXPECT_EQ(search.AdvanceBy(1), Labels{800});

    // Keeping nothing is a restart at the next frame.
    search.decoder->ResetDecoding(0);
    EXPECT_EQ(search.decoder->NumFramesDecoded(), 0);
    EXPECT_EQ(search.decoder->BaseFrame(), 801);
    EXPECT_EQ(search.AdvanceBy(2), Range(801, 803));
    // Both frames have their arcs here, unlike after a partial reset, because the search began
    // afresh.
    EXPECT_EQ(search.EmittingArcsOfBestPath(), 2);
}

TEST(ResetDecoding, HoldsMemoryBoundedHoweverLongTheSearchRuns) {
    LongSearch search;
    const auto cycle = [&search](int times) {
        for (int i = 0; i < times; ++i) {
            search.AdvanceBy(100);
            search.decoder->ResetDecoding(200);
        }
    };
    // Lets pools and tables grow to their working size before the first measurement.
    cycle(20);
    // Bytes in use on the heap as glibc counts them, so the figure covers the whole process.
    const size_t warm = mallinfo2().uordblks;
    cycle(200);
    EXPECT_EQ(search.decoder->NumFramesDecoded(), 200);
    // 220 cycles of 100 frames make 22000, of which the last 200 are kept.
    EXPECT_EQ(search.decoder->BaseFrame(), 22000 - 200);
    EXPECT_EQ(search.AdvanceBy(1), Labels{22000});
    // Twenty thousand frames more than when warm, each with its tokens, would take megabytes.
    EXPECT_LT(mallinfo2().uordblks, warm + (256 << 10));
}

TEST(AdvanceDecoding, StopsAtTheLimitAndAtWhatIsComputed) {
    LongSearch search;
    EXPECT_TRUE(search.AdvanceBy(0).empty());
    EXPECT_EQ(search.AdvanceBy(5), Range(0, 5));
    EXPECT_EQ(search.decoder->NumFramesDecoded(), 5);

    // Nothing is computed yet, so this call decodes nothing and reports 0 frames to delete. With
    // 12 computed and 5 decoded the next reports 7, and the third finds nothing new.
    search.decoder->AdvanceDecodingByNnetComputed(search.scores.get());
    search.scores->computed = 12;
    search.decoder->AdvanceDecodingByNnetComputed(search.scores.get());
    search.decoder->AdvanceDecodingByNnetComputed(search.scores.get());
    EXPECT_EQ(search.scores->deleted, (Labels{0, 7, 0}));
    EXPECT_EQ(search.decoder->NumFramesDecoded(), 12);

    search.decoder->ResetDecoding(4);
    search.scores->TakeAsked();
    search.scores->computed = 20;
    // Frames 8 to 11 are held and 20 are computed, but the limit of 3 stops the search after frame
    // 14.
    search.decoder->AdvanceDecodingByNnetComputed(search.scores.get(), 3);
    EXPECT_EQ(search.scores->TakeAsked(), Range(12, 15));

    // What a network computes past the end of the input is padding.
    Search padded(Lines("best-path-keyword.txt"));
    padded.scores = std::make_unique<StoredScores>("loglikes-triphone.mat", &padded.model, 20);
    padded.scores->computed = 26;
    // 26 frames are computed but the input has 20, so frames 0 to 19 are scored and 20 are
    // reported for deletion.
    padded.decoder->AdvanceDecodingByNnetComputed(padded.scores.get());
    EXPECT_EQ(padded.scores->TakeAsked(), Range(0, 20));
    EXPECT_EQ(padded.scores->deleted, Labels{20});
}

// Each graph has one flaw, mended before the next is tried, so each refusal has a single cause.
TEST(Decoder, RefusesGraphsThatDoNotFitAndMisuse) {
    TransitionModel model;
    ReadKaldiObject(TestKit::DataPath("graphs/triphone/transitions.mdl"), &model);
    const LatticeFasterDecoderConfig config;
    fst::StdVectorFst graph;
    EXPECT_THROW(LatticeFasterOnlineDecoder(graph, config, model), KaldiError);  // no start state
    graph.AddState();
    graph.SetStart(0);
    graph.SetFinal(0, 0);
    // One past the highest transition id of the model.
    graph.AddArc(0, fst::StdArc(model.NumTransitionIds() + 1, 0, 0, 0));
    EXPECT_THROW(LatticeFasterOnlineDecoder(graph, config, model), KaldiError);
    graph.DeleteArcs(0);
    // Leads to state 5, while the graph has only state 0.
    graph.AddArc(0, fst::StdArc(1, 0, 0, 5));
    EXPECT_THROW(LatticeFasterOnlineDecoder(graph, config, model), KaldiError);
    graph.DeleteArcs(0);
    // A loop on the single state, which is start and final at once: the smallest graph that is
    // accepted here.
    graph.AddArc(0, fst::StdArc(1, 0, 0, 0));

    LatticeFasterDecoderConfig bad;
    bad.prune_scale = 1;
    EXPECT_THROW(LatticeFasterOnlineDecoder(graph, bad, model), KaldiError);

    LatticeFasterOnlineDecoder decoder(graph, config, model);
    StoredScores scores("loglikes-triphone.mat", &model);
    Lattice path;
    // Neither decoding nor asking for a path is allowed before InitDecoding.
    EXPECT_THROW(decoder.AdvanceDecoding(&scores), KaldiError);
    EXPECT_THROW(decoder.GetBestPath(&path), KaldiError);
    decoder.InitDecoding();
    decoder.AdvanceDecoding(&scores, 3);
    decoder.FinalizeDecoding();
    EXPECT_THROW(decoder.AdvanceDecoding(&scores), KaldiError);
    // Once finalised, the path can be had only with final costs.
    EXPECT_THROW(decoder.GetBestPath(&path, false), KaldiError);
    EXPECT_TRUE(decoder.GetBestPath(&path, true));
}

}  // namespace
}  // namespace kaldi
