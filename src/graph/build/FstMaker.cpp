/*
 * Builds a speech decoding graph and its companion files from a set of words, a grammar or command
 * dictionary, a phone table, a context tree and an acoustic model. Setup calls store paths,
 * parameters and dictionaries, and MakeFst then runs the whole build under mMutex. Word ids are
 * fixed first, the word-to-phone index and the transducers are built on them, and the finished
 * graph is written near the end. The stages pass intermediate transducers through members such as
 * mFstLG and mFstCLG, whose states are deleted once used. A failing step returns false, and the
 * flag set by CancelMake is polled between steps.
 */
#include "graph/build/FstMaker.h"

#include <exception>
#include <fstream>
#include <sstream>

#include <murmel/Crypt.h>

#include "kaldi_ext/fstext/GraphRecipe.h"
#include "kaldi_ext/hmm/ContextDependency.h"
#include "kaldi_ext/hmm/HmmGraphs.h"
#include "kaldi_ext/hmm/TransitionModel.h"
#include "kaldi_ext/io/KaldiFile.h"
#include "support/AutoLock.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/NoThrow.h"
#include "support/VersionControl.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::AutoLock;
using Utils::FileUtil;

constexpr char kLogTag[] = "FstMaker";

// These names begin with a slash because they are appended directly to mTempDir.
constexpr char kWordsFile[] = "/words.txt";
constexpr char kGraphFile[] = "/HCLG.fst";

// An encrypted tree is read whole into memory, so its size is bounded; a plain tree is read as a stream.
constexpr uint64_t kMaxEncryptedTreeBytes = 5000000;
// An encrypted tree ends in a trailer that begins within this many bytes of its end.
constexpr size_t kTrailerSearchBytes = 1024;
constexpr char kVersionTag[] = "<Version>";
constexpr size_t kBinaryMarkBytes = 2;

constexpr float kSelfLoopScale = 0.1F;

// The decrypted bytes of an encrypted tree: ciphertext, a line feed, then the version trailer.
bool DecryptTree(const std::string& path, std::string& plain) {
    if (!FileUtil::FileExist(path)) {
        LOGE("tree cannot open");
        return false;
    }
    // Tested before ReadFile, so an oversized file is refused without being loaded. Exactly
    // 5000000 bytes still pass.
    if (FileUtil::GetFileSize(path.c_str()) > kMaxEncryptedTreeBytes) {
        LOGE("tree length is over");
        return false;
    }
    std::string bytes;
    if (!FileUtil::ReadFile(path, bytes)) {
        LOGE("tree cannot open");
        return false;
    }
    // In a file of 5000 bytes the last '<' must stand at offset 3976 or later; a file of 1024
    // bytes or fewer is searched whole.
    const size_t searchFrom = bytes.size() > kTrailerSearchBytes ? bytes.size() - kTrailerSearchBytes : 0;
    const size_t trailerStart = bytes.rfind('<');
    if (trailerStart == std::string::npos || trailerStart < searchFrom) {
        LOGE("cannot find version info");
        return false;
    }
    size_t cipherLength = bytes.size();
    // The search starts at the last '<', so the tag is found only if that very character opens it.
    // The trailer may therefore hold no further '<' after its tag.
    const size_t tag = bytes.find(kVersionTag, trailerStart);
    // A tag at offset 4097 leaves 4096 bytes, because the line feed before it is dropped too. The
    // test for zero keeps the subtraction from wrapping around. Without a tag there is only a
    // warning, and the whole file counts as ciphertext.
    if (tag != std::string::npos && tag > 0) {
        cipherLength = tag - 1;
    } else {
        LOGW("cannot find tree version info");
    }
    if (cipherLength == 0 || cipherLength % 16 != 0) {
        LOGE("decrypt buffer failed");
        return false;
    }
    const auto input = MakeSharedArrayNoThrow<char>(static_cast<int>(cipherLength));
    const auto output = MakeSharedArrayNoThrow<char>(static_cast<int>(cipherLength));
    if (input == nullptr || output == nullptr) {
        LOGE("decryptBuf allocate memory failed line %{public}d", __LINE__);
        return false;
    }
    bytes.copy(input.get(), cipherLength);
    Utils::Crypt crypt;
    const auto length = static_cast<unsigned int>(cipherLength);
    if (!crypt.Decrypt(input, length, output, length)) {
        LOGE("decrypt buffer failed");
        return false;
    }
    // The explicit length is needed because the decrypted tree holds zero bytes, its very first
    // one included, and a C string copy would stop there. No padding is removed: the result is as
    // long as the ciphertext.
    plain.assign(output.get(), cipherLength);
    return true;
}

}  // namespace

FstMaker::FstMaker() {
    // OpenFst reserves label 0 for epsilon, so both tables must hold it before any word or phone
    // is added.
    mWordTable.AddSymbol("<eps>", 0);
    mPhoneTable.AddSymbol("<eps>", 0);
    mFstParams.mTgtWordsAddBackoff = true;
    mFstParams.mAuxWordsAddBackoff = true;
    mTrieUtils = MakeSharedNoThrow<Utils::TrieUtils>();
    if (mTrieUtils == nullptr) {
        LOGE("FstMaker Trie malloc fail");
        return;
    }
    mFuzzyProcess = MakeSharedNoThrow<Utils::FuzzyProcess>();
    if (mFuzzyProcess == nullptr) {
        // Dropping the trie as well means that the two helpers exist together or not at all.
        mTrieUtils.reset();
        LOGE("Fuzzy Processor malloc fail");
    }
}

FstMaker::~FstMaker() {
    mTrieUtils.reset();
    mFuzzyProcess.reset();
}

bool FstMaker::OpenChnG2pDict(const std::string& triePath, const std::string& heapPath) {
    if (triePath.empty() || heapPath.empty()) {
        LOGE("input path is empty");
        return false;
    }
    const std::string trie = FileUtil::GetRealPath(triePath);
    const std::string heap = FileUtil::GetRealPath(heapPath);
    // mTrieUtils is null when an allocation in the constructor failed; opening a dictionary then
    // fails here instead of dereferencing it.
    if (trie.empty() || heap.empty() || mTrieUtils == nullptr) {
        LOGE("chn trie path or heap path error");
        return false;
    }
    AutoLock lock(&mMutex);
    return mTrieUtils->TrieChnOpen(trie, heap);
}

bool FstMaker::CloseChnG2pDict() {
    AutoLock lock(&mMutex);
    return mTrieUtils != nullptr && mTrieUtils->TrieChnClose();
}

bool FstMaker::OpenEngG2pDict(const std::string& triePath, const std::string& heapPath) {
    if (triePath.empty() || heapPath.empty()) {
        LOGE("input path is empty");
        return false;
    }
    const std::string trie = FileUtil::GetRealPath(triePath);
    const std::string heap = FileUtil::GetRealPath(heapPath);
    if (trie.empty() || heap.empty() || mTrieUtils == nullptr) {
        LOGE("eng trie path or heap path error");
        return false;
    }
    AutoLock lock(&mMutex);
    return mTrieUtils->TrieEngOpen(trie, heap);
}

bool FstMaker::CloseEngG2pDict() {
    AutoLock lock(&mMutex);
    return mTrieUtils != nullptr && mTrieUtils->TrieEngClose();
}

bool FstMaker::ReadPy2phDict(const std::string& path) {
    AutoLock lock(&mMutex);
    return mPinyinDict.ReadPy2phDict(path);
}

bool FstMaker::ReadPinyinDict(const std::string& path) {
    return mPinyinDict.ReadPinyinDict(path);
}

bool FstMaker::ReadWhiteListDict(const std::string& path) {
    AutoLock lock(&mMutex);
    return mFuzzyProcess != nullptr && mFuzzyProcess->ReadWhiteListDict(path);
}

bool FstMaker::LoadEngG2pModelWfst(const std::string& path) {
    AutoLock lock(&mMutex);
    return Utils::FuzzyProcess::LoadEngG2pModelWfst(path);
}

// The result stays in mBnfResult until the build: MakeWordId adds its default words, and WriteCfg
// fails if it has no sentence rules or no default words.
bool FstMaker::ParseBnf(const std::string& path) {
    AutoLock lock(&mMutex);
    BnfParser parser;
    return parser.ParseBnf(path, mBnfResult);
}

// Replaces the whole set, including the two backoff flags that the constructor turned on. The
// context width and central position must equal those of the tree, which MakeFourFst checks.
void FstMaker::SetParameter(const FstParams& params) {
    mFstParams = params;
}

void FstMaker::SetLanguageType(int languageType) {
    mLanguageType = languageType;
}

// Neither file is parsed here. The tree path must resolve and the model must be a non-empty file,
// but wrong contents, or a wrong isTreePlain, come to light only in MakeFst.
bool FstMaker::SetTreeModel(const std::string& treePath, const std::string& acousticModelPath,
                            bool isTreePlain) {
    const std::string tree = FileUtil::GetRealPath(treePath);
    if (tree.empty()) {
        LOGE("tree path error");
        return false;
    }
    AutoLock lock(&mMutex);
    mTreePath = tree;
    if (!FileUtil::FileExistNotEmpty(acousticModelPath.c_str())) {
        LOGE("cannot find model or model is empty");
        return false;
    }
    mAcousticModelPath = acousticModelPath;
    mIsTreePlain = isTreePlain;
    return true;
}

// A path that cannot be resolved leaves the earlier folder in place.
void FstMaker::SetTempDir(const std::string& folder) {
    const std::string resolved = FileUtil::GetRealPath(folder);
    if (resolved.empty()) {
        LOGE("temp dir path error");
        return;
    }
    AutoLock lock(&mMutex);
    mTempDir = resolved;
}

// Takes no lock on purpose: MakeFst holds mMutex for the whole build, so waiting for it here would
// delay the cancel until there was nothing left to stop. The atomic flag is enough.
void FstMaker::CancelMake() {
    LOGW("mCancel is true");
    mCancel = true;
}

bool FstMaker::IsCancelled() const {
    return mCancel.load();
}

// A stream over the tree that begins after its binary mark: the file itself, or its decrypted bytes.
bool FstMaker::GetIStreamOfTree(std::unique_ptr<std::istream>& tree) const {
    if (mIsTreePlain) {
        auto file = MakeUniqueNoThrow<std::ifstream>(mTreePath, std::ios::binary);
        if (file == nullptr) {
            LOGE("no memory");
            return false;
        }
        if (!file->is_open()) {
            LOGE("open tree failed");
            return false;
        }
        tree = std::move(file);
        LOGI("load unencrypted tree");
    } else {
        std::string plain;
        if (!DecryptTree(mTreePath, plain)) {
            LOGE("decryptBuf is nullptr line %{public}d", __LINE__);
            return false;
        }
        auto bytes = MakeUniqueNoThrow<std::istringstream>(std::move(plain));
        if (bytes == nullptr) {
            LOGE("no memory");
            return false;
        }
        tree = std::move(bytes);
        LOGI("load encrypted tree");
    }
    char mark[kBinaryMarkBytes] = {};
    // Kaldi's binary files open with a zero byte and 'B'. Consuming the mark here is what lets
    // MakeFourFst tell ContextDependency::Read that the stream is binary.
    if (!tree->read(mark, kBinaryMarkBytes) || mark[0] != '\0' || mark[1] != 'B') {
        LOGE("open tree failed");
        return false;
    }
    return true;
}

bool FstMaker::MakeFst(const std::string& phonesPath) {
    const std::string phones = FileUtil::GetRealPath(phonesPath);
    if (phones.empty()) {
        LOGE("phoneId dict path error");
        return false;
    }
    // Held until the build returns. The steps below must not call AddWords or another locking
    // method, since mMutex is not recursive and the thread would wait for itself; they use AddWord
    // instead.
    AutoLock lock(&mMutex);
    if (mTempDir.empty() || !FileUtil::FileExist(mTempDir)) {
        LOGE("make_fst temp dir is not exist");
        return false;
    }
    std::unique_ptr<std::istream> tree;
    // Opened before any output is written, so a missing or undecryptable tree leaves the folder
    // untouched.
    if (!GetIStreamOfTree(tree)) {
        LOGE("open tree file failed");
        return false;
    }
    try {
        // The word ids must be complete before MakeWordIdPhoneIndex looks them up. A cancel seen
        // after a step discards its success, though the files it wrote remain.
        if (!MakeWordId(mTempDir + kWordsFile) || IsCancelled()) {
            return false;
        }
        if (!MakeWordIdPhoneIndex(phones) || IsCancelled()) {
            return false;
        }
        kaldi::TransitionModel model;
        std::vector<int32_t> disambigIds;
        std::unique_ptr<fst::StdVectorFst> hFst;
        if (!MakeFourFst(phones, *tree, model, disambigIds, hFst) || IsCancelled()) {
            return false;
        }
        return MakeFstHclg(*hFst, disambigIds, model);
    } catch (const std::exception& error) {
        LOGE("make fst failed: %{public}s", error.what());
    } catch (...) {
        LOGE("make fst failed");
    }
    return false;
}

bool FstMaker::MakeFourFst(const std::string& phonesPath, std::istream& tree, kaldi::TransitionModel& model,
                           std::vector<int32_t>& disambigIds, std::unique_ptr<fst::StdVectorFst>& hFst) {
    if (!MakeFstL(phonesPath) || !MakeFstG()) {
        return false;
    }
    if (!MakeFstLG()) {
        LOGE("MakeFstLG return false");
        return false;
    }
    std::vector<std::vector<int32_t>> ilabelInfo;
    // Expands each phone of LG into its context window. ilabelInfo records which window each input
    // label of CLG stands for, and GetHTransducer below needs it to find the matching model
    // states.
    fst::ComposeContext(mDisambigPhoneIds, mFstParams.mContextWidth, mFstParams.mCentralPosition, mFstLG,
                        &mFstCLG, &ilabelInfo);
    mFstLG.DeleteStates();
    // MakeFstHclg matches the output labels of H against the input labels of CLG, which needs
    // these arcs in input order.
    fst::SortArcsByInput(&mFstCLG);

    kaldi::ContextDependency contextDependency;
    contextDependency.Read(tree, true);
    // CLG was built with the configured window, so a tree of another shape would give H labels
    // that do not fit it.
    if (contextDependency.ContextWidth() != mFstParams.mContextWidth ||
        contextDependency.CentralPosition() != mFstParams.mCentralPosition) {
        LOGE("context width %{public}d or position %{public}d differs from the tree's",
             static_cast<int>(mFstParams.mContextWidth), static_cast<int>(mFstParams.mCentralPosition));
        return false;
    }
    kaldi::ReadKaldiObject(mAcousticModelPath, &model);
    // Also fills disambigIds with the input labels of H that stand for disambiguation symbols;
    // MakeFstHclg removes them later.
    hFst = kaldi::GetHTransducer(ilabelInfo, contextDependency, model, &disambigIds);
    if (hFst == nullptr) {
        LOGE("GetHTransducer return nullptr");
        return false;
    }
    return true;
}

// The order matters: compose, determinize, minimize, push weights, sort. The cancel checks stand
// between the long operations because a running one cannot be interrupted.
bool FstMaker::MakeFstLG() {
    if (IsCancelled()) {
        return false;
    }
    fst::TableCompose(mFstL, mFstG, &mFstLG);
    // L and G are used up by the composition, and freeing them now lowers the memory peak of the
    // steps that follow.
    mFstL.DeleteStates();
    mFstG.DeleteStates();
    if (IsCancelled()) {
        return false;
    }
    fst::DeterminizeStarInLog(&mFstLG);
    if (IsCancelled()) {
        return false;
    }
    fst::MinimizeEncoded(&mFstLG);
    if (IsCancelled()) {
        return false;
    }
    fst::PushSpecial(&mFstLG);
    fst::SortArcsByInput(&mFstLG);
    return true;
}

bool FstMaker::MakeFstHclg(const fst::StdVectorFst& hFst, const std::vector<int32_t>& disambigIds,
                           const kaldi::TransitionModel& model) {
    fst::StdVectorFst hclg;
    fst::TableCompose(hFst, mFstCLG, &hclg);
    mFstCLG.DeleteStates();
    if (IsCancelled()) {
        return false;
    }
    fst::DeterminizeStarInLog(&hclg);
    // The disambiguation symbols had to survive until determinization was done, as it relies on
    // them to tell equal pronunciations apart. Turned into epsilons here, they leave arcs that
    // RemoveEpsLocal then reduces.
    fst::RemoveSomeInputSymbols(disambigIds, &hclg);
    fst::RemoveEpsLocal(&hclg);
    if (IsCancelled()) {
        return false;
    }
    fst::MinimizeEncoded(&hclg);
    // Self-loops come last, so determinization and minimization work on the smaller graph without
    // them.
    kaldi::AddSelfLoops(model, kSelfLoopScale, &hclg);

    if (!FileUtil::FileExist(mTempDir)) {
        LOGE("make_fst temp dir is not exist");
        return false;
    }
    // The graph's draft is a file of its own, like the others that the build makes in its folder.
    std::ostringstream graph;
    if (!hclg.Write(graph, fst::FstWriteOptions(kGraphFile)) ||
        !FileUtil::WriteNewFile(mTempDir + kGraphFile, graph.str())) {
        LOGE("write graph failed");
        return false;
    }
    // A configuration failure does not stop the address map from being written, but it still makes
    // the build return false.
    const bool cfgWritten = mInstructionMode ? WriteCfgForKws() : WriteCfg();
    LOGI("make fst finished");
    if (!WriteAddrMap()) {
        LOGE("write addr map failure");
        return false;
    }
    LOGI("write addr map finished");
    return cfgWritten;
}

// Run it after a successful MakeFst, since it works on finished files, and after SetTreeModel,
// which supplies the model path.
bool FstMaker::AddVersion(const std::string& fstPath, const std::string& wordsPath,
                          const std::string& cfgPath, const std::string& w2pPath) const {
    LOGI("AddVersion enter");
    const bool added =
        Utils::VersionControl::AddModelVersion(mAcousticModelPath, fstPath, wordsPath, cfgPath, w2pPath);
    LOGI("AddVersion exit");
    return added;
}

}  // namespace AudioEngine::Speech::Asr
