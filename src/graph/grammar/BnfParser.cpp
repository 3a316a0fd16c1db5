/*
 * Parses a grammar file line by line and derives from its rules the sentences and neighbour pairs
 * that the caller receives. CheckLine sorts each line by the names found so far, filling the
 * slots, the default words and mSubRules. Only after all lines have passed do GetSentenceRules and
 * GetBigram run, both working from mSubRules. Results gather in mResult and are moved to the
 * caller as the last step, so a failure on the way leaves the caller's object alone.
 */
#include "graph/grammar/BnfParser.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "graph/grammar/BnfSyntax.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::FileUtil;
using Utils::StringUtil;
using Strings = std::vector<std::string>;

constexpr char kLogTag[] = "BnfParser";
constexpr size_t kMaxLines = 512;

// Each optional item doubles the sentences of its rule. This leaves room for some 16 of them.
constexpr size_t kMaxSentenceBytes = 16 << 20;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Counts how many of the names occur, not how often: a name that appears twice in the text adds
// one, while a name listed twice adds two.
size_t CountContained(const std::string& text, const Strings& names) {
    return std::count_if(names.begin(), names.end(),
                         [&text](const std::string& name) { return Contains(text, name); });
}

bool CheckBnfHead(const std::string& line) {
    if (Contains(line, "#BNF+IAT")) {
        if (!BnfSyntax::CheckVersionEncoding(line)) {
            LOGE("checkVersionEncoding error");
            return false;
        }
    } else if (!BnfSyntax::CheckGrammarFormat(line)) {
        LOGE("CheckGrammarFormat error");
        return false;
    }
    return true;
}

bool LogUnless(bool passed, const char* step) {
    if (!passed) {
        LOGE("%{public}s error", step);
    }
    return passed;
}

bool SplitInto(size_t count, const std::string& text, const char* separator, Strings& pieces) {
    StringUtil::Split(text, separator, pieces);
    if (pieces.size() != count) {
        LOGW("split(%{public}s) '%{public}s' size is not correct", text.c_str(), separator);
        return false;
    }
    return true;
}

// Gives false as soon as the sentences would take more than the bytes that are left.
bool Expand(const Strings& items, size_t& bytesLeft, Strings& sentences) {
    // One empty sentence is the seed that the items extend. A required item lengthens each
    // sentence; an optional one keeps them and adds a longer copy of each.
    sentences = {""};
    size_t bytes = 0;
    for (const std::string& item : items) {
        const bool optional = BnfSyntax::IsBracket(item);
        const std::string name = BnfSyntax::DeleteBracket(item);
        const size_t count = sentences.size();
        // This is the total size after the item, worked out before any string is built. For
        // "<verb>" and then "[<contact>]" it is 6, then 6 + 6 + 9 = 21, the size of "<verb>" and
        // "<verb><contact>" together.
        bytes += (optional ? bytes : 0) + count * name.size();
        if (bytes > bytesLeft) {
            return false;
        }
        // The count was taken before the loop, so copies appended here are not extended again by
        // the same item.
        for (size_t i = 0; i < count; ++i) {
            if (optional) {
                sentences.push_back(sentences[i] + name);
            } else {
                sentences[i] += name;
            }
        }
    }
    // What this rule used is taken from the caller's budget, so the limit holds for all rules of a
    // file together.
    bytesLeft -= bytes;
    return true;
}

}  // namespace

bool BnfParser::ParseBnf(const std::string& path, BnfResult& result) {
    *this = BnfParser();
    const std::string realPath = FileUtil::GetRealPath(path);
    if (realPath.empty()) {
        LOGE("path error");
        return false;
    }
    const auto file = FileUtil::ReadLines(realPath, kMaxLines);
    if (!file) {
        LOGE("Can not open the bnf file");
        return false;
    }
    // A file with more lines than the limit is refused as a whole, not parsed from its first
    // lines.
    if (file->hasMore) {
        LOGE("bnf file line is too big");
        return false;
    }
    if (!CheckBnfFormat(file->lines)) {
        LOGE("bnf format is not correct");
        return false;
    }
    if (!GetSentenceRules()) {
        LOGE("sentence rules exceed max, too many optional items");
        return false;
    }
    GetBigram();
    result = std::move(mResult);
    return true;
}

// The main rule name and the sub-rule names live only for this pass. Each line may add to them for
// the lines below, so the lines must be checked in file order; the first bad one ends the pass.
bool BnfParser::CheckBnfFormat(const Strings& lines) {
    std::string mainRuleName;
    Strings subRuleNames;
    return std::all_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return CheckLine(line, mainRuleName, subRuleNames); });
}

// The order of the tests decides what a line is. "<dial>:<verb>[<contact>];" names a sub-rule and
// also two slots, so the sub-rule test has to come before the slot test, or the rule would be read
// as a list of default words.
bool BnfParser::CheckLine(const std::string& line, std::string& mainRuleName, Strings& subRuleNames) {
    if (Contains(line, "#BNF+IAT") || Contains(line, "!grammar")) {
        return LogUnless(CheckBnfHead(line), "CheckBnfHead");
    }
    if (Contains(line, "!slot")) {
        return LogUnless(BnfSyntax::GetSlots(line, mResult.mSlots), "getBnfSlots");
    }
    if (Contains(line, "!start")) {
        return LogUnless(BnfSyntax::CheckMainRuleNameFormat(line, mainRuleName), "CheckMainRuleNameFormat");
    }
    // Until the start line the name is empty, and every line contains it.
    if (Contains(line, mainRuleName)) {
        // The alternatives collected here are what lets later lines be recognised as sub-rules.
        return LogUnless(BnfSyntax::CheckMainRuleFormat(line, subRuleNames), "CheckMainRuleFormat");
    }
    if (CountContained(line, subRuleNames) > 0) {
        return LogUnless(CheckSubRuleFormat(line), "CheckSubRuleFormat");
    }
    if (CountContained(line, mResult.mSlots) > 0) {
        GetDefaultWords(line);
        return true;
    }
    LOGE("bnf format other error: %{public}s", line.c_str());
    return false;
}

bool BnfParser::CheckSubRuleFormat(const std::string& line) {
    std::string name;
    std::string body;
    if (!BnfSyntax::SplitDefinition(line, "sub_rule", name, body)) {
        return false;
    }
    // A rule of literal words stands for the slot of its own name.
    if (CountContained(body, mResult.mSlots) == 0) {
        // For "<yes>:ok|sure;" the words are stored and the rule's only item becomes "<yes>". The
        // check below then passes only if "<yes>" was declared as a slot.
        GetDefaultWords(line);
        body = name;
    }

    // "<verb>[<contact>]" is spaced out to "<verb> [<contact>] " first, so that a split at blanks
    // separates the items.
    Strings items = StringUtil::Split(BnfSyntax::AddBlankSpace(body), " ");
    if (!IsSubRuleMatchSlot(items)) {
        LOGE("SubRule do not match slots in bnf");
        return false;
    }
    if (!std::all_of(items.begin(), items.end(), BnfSyntax::CheckRuleFormat)) {
        LOGE("The sub_rule_format is not correct");
        return false;
    }
    mSubRules.push_back(std::move(items));
    return true;
}

// Each item must contain exactly one declared slot. The match is by substring, which lets
// "[<contact>]" match "<contact>"; the angle brackets keep "<a>" from matching inside "<ab>".
bool BnfParser::IsSubRuleMatchSlot(const Strings& items) const {
    return std::all_of(items.begin(), items.end(),
                       [this](const std::string& item) { return CountContained(item, mResult.mSlots) == 1; });
}

void BnfParser::GetDefaultWords(const std::string& line) {
    std::string name;
    std::string list;
    // A line that cannot be split is logged and adds no words, but it does not fail the parse.
    if (!BnfSyntax::SplitDefinition(line, "BnfDefaultWords", name, list)) {
        return;
    }
    const Strings entries = StringUtil::Split(list, "|");
    // The form is chosen for the list as a whole. Once one entry brings in the id form, an entry
    // without a tag is skipped with a warning.
    if (Contains(list, "!") && Contains(list, "id")) {
        GetIdWords(name, entries);
    } else {
        GetNoIdWords(name, entries);
    }
}

// An entry is "word!id(7)".
void BnfParser::GetIdWords(const std::string& name, const Strings& entries) {
    for (const std::string& entry : entries) {
        Strings wordAndTag;
        Strings tagAndId;
        Strings id;
        // "alice!id(1)" is cut to "alice" and "id(1)", then to "id" and "1)", and last to "1",
        // which gives "<contact> alice 1". Each split runs only if the one before gave the
        // expected number of pieces, so the indexes exist.
        if (SplitInto(2, entry, "!", wordAndTag) && SplitInto(2, wordAndTag[1], "(", tagAndId) &&
            SplitInto(1, tagAndId[1], ")", id)) {
            mResult.mDefaultWords.push_back(name + " " + wordAndTag[0] + " " + id[0]);
        }
    }
}

void BnfParser::GetNoIdWords(const std::string& name, const Strings& words) {
    for (const std::string& word : words) {
        // Words without an id get 0: "<verb>:call|dial" gives "<verb> call 0" and "<verb> dial 0".
        mResult.mDefaultWords.emplace_back(name).append(" ").append(word).append(" 0");
    }
}

bool BnfParser::GetSentenceRules() {
    size_t bytesLeft = kMaxSentenceBytes;
    for (const Strings& items : mSubRules) {
        Strings sentences;
        if (!Expand(items, bytesLeft, sentences)) {
            return false;
        }
        // The set keeps one copy of a sentence that several rules produce.
        mResult.mSentenceRules.insert(std::make_move_iterator(sentences.begin()),
                                      std::make_move_iterator(sentences.end()));
    }
    return true;
}

// Two items are neighbours in some sentence when all items between them are optional.
void BnfParser::GetBigram() {
    for (const Strings& items : mSubRules) {
        for (auto first = items.begin(); first != items.end(); ++first) {
            for (auto second = first + 1; second != items.end(); ++second) {
                mResult.mBigrams.insert(BnfSyntax::DeleteBracket(*first) + " " +
                                        BnfSyntax::DeleteBracket(*second));
                // No sentence can leave out a required item, so nothing behind it can be a
                // neighbour of the first one. For <a>[<b>]<c> the pairs are a-b, a-c and b-c.
                if (!BnfSyntax::IsBracket(*second)) {
                    break;
                }
            }
        }
    }
}

}  // namespace AudioEngine::Speech::Asr
