#pragma once

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>

#include "graph/build/ConformerHearing.h"
#include "graph/build/FstMakerWrapper.h"
#include "graph/build/LexiconImplBase.h"

namespace AudioEngine::Speech::Asr {

// Compiles graphs on the device, into the files that the decoders read at their next start, and then
// the conformer decoder's keyword graph for the wake phrase.
//
// Updates run one at a time; Cancel and CheckPhrase may run beside one, from other threads.
class FstMakeImpl : public LexiconImplBase {
public:
    FstMakeImpl() = default;
    ~FstMakeImpl() override = default;

    int Update(LexiconInfo& info) override;
    // Returns at once, also while the update waits for the builds of other engines. An update that has
    // begun to release its builder has nothing left to cancel.
    void Cancel() override;
    int CheckPhrase(LexiconInfo& info) override;

private:
    static void GetResPath(const LexiconInfo& info, ResPathInfo& paths);
    static void GetTreePhonePath(const LexiconInfo& info, ResPathInfo& paths);
    // Makes the destinations' folder too, unless `makeFolder` is false.
    static bool GetFstPath(const LexiconInfo& info, FstPathInfo& paths, bool makeFolder = true);
    static void GetParameter(const LexiconInfo& info, FstParams& params);
    // False when the request cannot be read; that builds nothing.
    static bool PrepareWords(const LexiconInfo& info, bool conv2Pinyin, WordGroups& groups);
    // Leaves the conformer's files as they were unless all of them could be made and replaced.
    static bool MakeConformerFst(const std::string& wakeupWord, float weight, const std::string& resPath,
                                 const std::string& outputPath);
    // MakeConformerFst with the wake phrase as the keyword side reads it; an exception, logged, is a
    // failure.
    static bool MakeConformerFstLogged(const LexiconInfo& info, const std::string& wakePhrase);
    // Where the conformer's own graph, which carries no model trailer, is in the place of the keyword
    // set's graph, reached through links too, the keyword set leaves its graph behind, for every wake
    // phrase: the conformer's step then replaces its three files together or leaves them as they were,
    // and the default phrase, which needs none of its own, is heard in the graph there.
    static bool LeavesConformerGraph(const ConformerHearing& hearing, const FstPathInfo& paths);
    // An update of an earlier version kept the conformer's graph in "tmp" while a keyword graph took its
    // place: one that a killed update left is its only copy. It is put back over a keyword graph, or where
    // there is none, and removed beside the conformer's own; beside a refused journal it stays. False,
    // logged, when the put-back fails or its journal stays: the update then changes nothing.
    static bool PutBackKeptGraph(const std::string& outputPath);
    static bool MakeConformerFiles(const std::string& wakeupWord, float weight, const std::string& resPath,
                                   const std::string& outputPath);

    int RunUpdate(LexiconInfo& info, FstMakerWrapper* handle);
    bool IsCancelled() const { return mCancelled.load(); }

    std::mutex mUpdateMutex;                             // one update at a time
    pthread_mutex_t mMutex = PTHREAD_MUTEX_INITIALIZER;  // guards mFstHandle
    FstMakerWrapper* mFstHandle = nullptr;               // the running update's builder
    // The running update was cancelled. Read under the builders' lock, so it takes no lock of its own.
    std::atomic<bool> mCancelled{false};
};

}  // namespace AudioEngine::Speech::Asr
