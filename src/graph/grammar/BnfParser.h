#pragma once

#include <set>
#include <string>
#include <vector>

namespace AudioEngine::Speech::Asr {

// What the graph builder needs of a grammar. Names keep their angle brackets.
struct BnfResult {
    std::vector<std::string> mSlots;         // "<contact>", in order of declaration
    std::set<std::string> mSentenceRules;    // "<verb><contact>": every sequence of slots that a rule allows
    std::set<std::string> mBigrams;          // "<verb> <contact>": the neighbours in those sequences
    std::vector<std::string> mDefaultWords;  // "<contact> alice 1": slot, word and id, in file order
};

// Reads a grammar file in the "#BNF+IAT" format:
//
//   #BNF+IAT 1.0 UTF-8;
//   !grammar call;
//   !slot <contact>;
//   !slot <verb>;
//   !start <callStart>;
//   <callStart>:<dial>|<ask>;
//   <dial>:<verb>[<contact>];
//   <ask>:<contact><verb>;
//   <contact>:alice!id(1)|bob!id(2);
//   <verb>:call|dial;
//
// What a line means depends on the names declared above it. There are no blank lines and no comments.
// One thread at a time; nothing is kept from one file to the next.
class BnfParser {
public:
    // Fails, with the result untouched, for a malformed file, one of more than 512 lines, or one whose
    // optional items expand beyond all reason.
    bool ParseBnf(const std::string& path, BnfResult& result);

private:
    bool CheckBnfFormat(const std::vector<std::string>& lines);
    bool CheckLine(const std::string& line, std::string& mainRuleName,
                   std::vector<std::string>& subRuleNames);
    bool CheckSubRuleFormat(const std::string& line);
    bool IsSubRuleMatchSlot(const std::vector<std::string>& items) const;

    void GetDefaultWords(const std::string& line);
    void GetIdWords(const std::string& name, const std::vector<std::string>& entries);
    void GetNoIdWords(const std::string& name, const std::vector<std::string>& words);

    bool GetSentenceRules();
    void GetBigram();

    BnfResult mResult;
    std::vector<std::vector<std::string>> mSubRules;  // the items of each rule, as "<verb>" and "[<contact>]"
};

}  // namespace AudioEngine::Speech::Asr
