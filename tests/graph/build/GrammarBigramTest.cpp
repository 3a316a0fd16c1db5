// The bigrams between neighbouring slots of a grammar, and their bound over the whole build.
#include <map>

#include <gmock/gmock.h>

#include "graph/build/FstMaker.h"

namespace AudioEngine::Speech::Asr {

// Sets the word intake's results directly, so that G can be built from slots of any size without
// pronouncing their words.
class FstMakerTestPeer {
public:
    explicit FstMakerTestPeer(FstMaker& maker) : mMaker(maker) { mMaker.mWordTable.AddSymbol("<eps>", 0); }

    // A slot of `count` fresh words; the ids follow those of the slots before it.
    std::set<int> AddSlot(const std::string& slot, int count) {
        std::set<int>& ids = mMaker.mSlotWordIds[slot];
        for (int i = 0; i < count; ++i) {
            ids.insert(static_cast<int>(mMaker.mWordTable.AddSymbol(slot + std::to_string(i))));
        }
        mMaker.mTgtSlots.insert(slot);
        return ids;
    }

    void AddBigram(const std::string& bigram) { mMaker.mBnfResult.mBigrams.insert(bigram); }

    // The arcs of G by input label.
    std::map<int, size_t> MakeG() {
        for (const char* symbol : {"#0", "<s>", "</s>"}) {
            mMaker.mWordTable.AddSymbol(symbol);
        }
        EXPECT_TRUE(mMaker.MakeFstG());
        std::map<int, size_t> arcs;
        const fst::StdVectorFst& g = mMaker.mFstG;
        for (int s = 0; s < g.NumStates(); ++s) {
            for (fst::ArcIterator<fst::StdVectorFst> arc(g, s); !arc.Done(); arc.Next()) {
                ++arcs[arc.Value().ilabel];
            }
        }
        return arcs;
    }

private:
    FstMaker& mMaker;
};

namespace {

size_t ArcsInto(const std::map<int, size_t>& arcs, const std::set<int>& ids) {
    size_t total = 0;
    for (const int id : ids) {
        const auto found = arcs.find(id);
        total += found != arcs.end() ? found->second : 0;
    }
    return total;
}

// Every slot word has its unigram arc and the arc from the sentence start.
constexpr size_t kArcsPerWord = 2;

TEST(GrammarBigramTest, SmallSlotPairsGoFirstAndTheBoundStopsTheLargest) {
    constexpr size_t kBound = 2000001;
    constexpr int kLarge = 1415;  // 1415 * 1415 = 2,002,225 pairs, beyond the bound
    FstMaker maker;
    FstMakerTestPeer peer(maker);
    const std::set<int> a = peer.AddSlot("<a>", kLarge);
    const std::set<int> b = peer.AddSlot("<b>", kLarge);
    const std::set<int> c = peer.AddSlot("<c>", 1);
    const std::set<int> d = peer.AddSlot("<d>", 1);
    const std::set<int> e = peer.AddSlot("<e>", 2);
    // In the grammar's own order the large pair would come first and leave nothing to the others.
    peer.AddBigram("<a> <b>");
    peer.AddBigram("<b> <c>");
    peer.AddBigram("<c> <d>");
    peer.AddBigram("<d> <e>");
    peer.AddBigram("<e> <missing>");
    peer.AddBigram("not a pair");
    const auto arcs = peer.MakeG();

    EXPECT_EQ(ArcsInto(arcs, e), 2 * kArcsPerWord + 2);
    EXPECT_EQ(ArcsInto(arcs, d), kArcsPerWord + 1);
    EXPECT_EQ(ArcsInto(arcs, c), kArcsPerWord + kLarge);
    EXPECT_EQ(ArcsInto(arcs, a), kLarge * kArcsPerWord);
    const size_t cheaperPairs = 2 + 1 + kLarge;
    EXPECT_EQ(ArcsInto(arcs, b), kLarge * kArcsPerWord + (kBound - cheaperPairs));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
