#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "graph/build/FstParams.h"
#include "graph/build/SlotInfo.h"

namespace AudioEngine::Speech::Asr {

// Compiles words into a decoding graph (HCLG) and its four companion files. A builder serves one
// build: load the dictionaries, give it a grammar (ParseBnf) or a command dictionary
// (SetInstructionDict), add the host's words, and call MakeFst.
//
// One thread at a time, except for CancelMake. A failure is logged and returned as false.
class FstMaker {
public:
    FstMaker();
    ~FstMaker();

    // The dictionaries stay open for as long as the builder lives.
    bool OpenChnG2pDict(const std::string& triePath, const std::string& heapPath);
    bool OpenEngG2pDict(const std::string& triePath, const std::string& heapPath);
    bool ReadPy2phDict(const std::string& path);
    bool ReadPinyinDict(const std::string& path);
    bool ReadWhiteListDict(const std::string& path);
    bool LoadEngG2pModelWfst(const std::string& path);

    bool ParseBnf(const std::string& path);

    // Switches to instruction mode, unless there is no such file. With `containFilter`, commands
    // that contain the last of `words` are left out.
    void SetInstructionDict(const std::string& path, const std::vector<std::string>& words,
                            bool containFilter);

    void SetParameter(const FstParams& params);
    void SetLanguageType(int languageType);  // 0 Chinese, 1 English
    bool SetTreeModel(const std::string& treePath, const std::string& acousticModelPath, bool isTreePlain);

    // Where MakeFst writes. The folder must exist.
    void SetTempDir(const std::string& folder);

    // Skips words without a pronunciation. False when there is no group, and when a cancel or the
    // limit on phones ended it early.
    bool AddWords(const WordGroups& groups);

    // Whether AddWords could pronounce any word.
    bool HasWords() const;

    // The phone count of the longest Chinese reading; 0 when a character is unknown.
    int GetWordPhoneNum(const std::string& word) const;

    // Writes the graph set. After a failure the folder may hold a part of it.
    bool MakeFst(const std::string& phonesPath);

    // Appends the acoustic model's version trailer to the four files.
    bool AddVersion(const std::string& fstPath, const std::string& wordsPath, const std::string& cfgPath,
                    const std::string& w2pPath) const;

    // From any thread: AddWords and MakeFst fail at their next step, and from then on.
    void CancelMake();

private:
    std::atomic<bool> mCancel{false};
};

}  // namespace AudioEngine::Speech::Asr
