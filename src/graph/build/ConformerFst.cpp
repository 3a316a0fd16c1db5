/*
 * Builds three transducers over shared label tables and composes them into one decoding graph: T
 * collapses repeated units and blanks, L spells words in units, and G gives words their costs.
 * MakeGraph's order matters, since the labels of all three come from the tables that MakeFstInit
 * fills. A label is a position in mTokens or mWords, so neither list may be reordered afterwards.
 * The word lists and T, L and G are appended to without being cleared, so an object makes one
 * graph. The steps return codes, which the public methods log and turn into false.
 */
#include "graph/build/ConformerFst.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <sstream>

#include "kaldi_ext/fstext/GraphRecipe.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr {
namespace {

using Utils::FileUtil;
using Utils::StringUtil;

constexpr char kLogTag[] = "ConformerFst";

constexpr char kTokenFile[] = "kws2_domainDict_24.dat";
constexpr char kGrammarFile[] = "kws2_domainDict_27.dat";
constexpr char kWordFile[] = "kws2_domainDict_28.dat";
constexpr char kGraphFile[] = "wakeup.fst";
constexpr char kWordsFile[] = "words.txt";

constexpr size_t kMaxLines = 24999;
// Must equal a whole line. Entries are taken from the line after it; without it the file adds no
// costs.
constexpr char kGrammarStart[] = "-99 <s>";
constexpr char kBlank[] = "<blank>";
constexpr char kSosEos[] = "<sos/eos>";

enum Code {
    OK = 0,
    NO_FILE = 2,
    CANNOT_OPEN = 5,
    BAD_PHRASE = 6,
    SHORT_PHRASE = 7,
    UNKNOWN_SYMBOL = 8,
    NOT_DETERMINIZABLE = 9
};

bool ReadLines(const std::string& path, std::vector<std::string>& lines, int& code) {
    if (!FileUtil::FileExist(path)) {
        code = NO_FILE;
        return false;
    }
    const auto file = FileUtil::ReadLines(path, kMaxLines);
    if (!file) {
        code = CANNOT_OPEN;
        return false;
    }
    lines = file->lines;
    return true;
}

std::string Trimmed(std::string text) {
    return StringUtil::Trim(text);
}

// -ln(10^p), in double precision.
float CostOf(float log10Probability) {
    // A probability of -1 costs 2.3026 and 0 costs nothing. 10^-99 is below the range of a float
    // and would become 0 there, with an infinite cost; as a double it gives about 228.
    return static_cast<float>(-std::log(std::pow(10.0, static_cast<double>(log10Probability))));
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

ConformerFst::ConformerFst(std::vector<std::vector<std::string>> contexts, float weight,
                           std::string resourceFolder, std::string outputFolder)
    : mOutputFolder(std::move(outputFolder)), mResourceFolder(std::move(resourceFolder)), mWeight(weight) {
    // Each reading becomes a word of its own, named by its joined units: ke1 and wa1 give
    // "ke1wa1". The name has to be built before the units are moved away.
    for (std::vector<std::string>& units : contexts) {
        FstPhraseInfo phrase;
        for (const std::string& unit : units) {
            phrase.word += unit;
        }
        phrase.units = std::move(units);
        mWakeupPhrases.push_back(std::move(phrase));
    }
}

bool ConformerFst::MakeConformerFst() {
    if (!MakeGraph()) {
        return false;
    }
    const int code = WriteGraph();
    if (code != OK) {
        LOGE("make fst tlg failed, ret:%{public}d", code);
        return false;
    }
    LOGI("make conformer fst success");
    return true;
}

bool ConformerFst::MakeGraph() {
    int code = MakeFstInit();
    if (code != OK) {
        LOGE("make fst init failed, ret:%{public}d", code);
        return false;
    }
    code = MakeFstToken();
    if (code == OK) {
        code = MakeFstLexicon();
    }
    if (code != OK) {
        LOGE("make fst init failed, ret:%{public}d", code);
        return false;
    }
    code = MakeFstGrammer();
    if (code != OK) {
        LOGE("make fst grammer failed, ret:%{public}d", code);
        return false;
    }
    code = MakeFstTLG();
    if (code != OK) {
        LOGE("make fst tlg failed, ret:%{public}d", code);
        return false;
    }
    return true;
}

bool ConformerFst::ReadUnits(const std::string& resourceFolder, std::vector<std::string>& units) {
    return AddElementToVector(resourceFolder + kTokenFile, units) == OK;
}

// Appends the first piece of each line that has at least two. The second piece is not used as an
// id: labels follow from the position in the list, so the order of the lines counts.
int ConformerFst::AddElementToVector(const std::string& path, std::vector<std::string>& list) {
    std::vector<std::string> lines;
    int code = OK;
    if (!ReadLines(path, lines, code)) {
        return code;
    }
    for (const std::string& line : lines) {
        const std::vector<std::string> pieces = StringUtil::Split(line, " ");
        if (pieces.size() >= 2) {
            list.push_back(Trimmed(pieces[0]));
        }
    }
    return OK;
}

// Sorts the word file's lines by their number of pieces: below two they are skipped, with two the
// word is its own single unit, and with more the units follow a tab. "foo 7\tke1 wa1" has three
// pieces and gives the word foo with the units ke1 and wa1. One malformed phrase fails the whole
// build.
int ConformerFst::AddAllLexicon(const std::string& path) {
    std::vector<std::string> lines;
    int code = OK;
    if (!ReadLines(path, lines, code)) {
        return code;
    }
    std::vector<std::string> singles;
    for (const std::string& line : lines) {
        const std::vector<std::string> pieces = StringUtil::Split(line, " ");
        if (pieces.size() < 2) {
            continue;
        }
        if (pieces.size() == 2) {
            singles.push_back(Trimmed(pieces[0]));
            continue;
        }
        const std::vector<std::string> parts = StringUtil::Split(line, "\t");
        if (parts.size() != 2) {
            LOGE("add lexicon failed, ret:%{public}d, line:%{public}s", static_cast<int>(BAD_PHRASE),
                 line.c_str());
            return BAD_PHRASE;
        }
        FstPhraseInfo phrase{pieces[0], StringUtil::Split(parts[1], " ")};
        if (phrase.units.size() < 2) {
            LOGE("add lexicon failed, ret:%{public}d, line:%{public}s", static_cast<int>(SHORT_PHRASE),
                 line.c_str());
            return SHORT_PHRASE;
        }
        for (std::string& unit : phrase.units) {
            unit = Trimmed(unit);
        }
        mPhrases.push_back(std::move(phrase));
    }
    // The wake phrases join before the singles are sorted out, so that a word which begins only a
    // wake phrase is also found to be a prefix.
    mPhrases.insert(mPhrases.end(), mWakeupPhrases.begin(), mWakeupPhrases.end());
    // A single-unit word that begins a phrase, and ends in a digit, needs a way out after its unit.
    for (const std::string& word : singles) {
        const bool beginsPhrase =
            std::any_of(mPhrases.begin(), mPhrases.end(), [&](const FstPhraseInfo& phrase) {
                return !phrase.units.empty() && phrase.units.front() == word;
            });
        // With a phrase ke1 wa1, the word ke1 goes to mPrefixWords, while wa1 stays plain unless
        // another phrase begins with it.
        const bool isPrefix = !word.empty() && IsAsciiDigit(word.back()) && beginsPhrase;
        (isPrefix ? mPrefixWords : mPlainWords).push_back(word);
    }
    return OK;
}

int ConformerFst::MakeFstInit() {
    mTokens = {"<eps>"};
    int code = AddElementToVector(mResourceFolder + kTokenFile, mTokens);
    if (code != OK) {
        LOGE("add tokens failed, ret:%{public}d", code);
        return code;
    }
    // The rest relies on this layout: <eps> 0, <blank> 1, then the units, <sos/eos> and the three
    // # symbols. A file of <blank>, ke1, wa1, <sos/eos> gives ke1 2, wa1 3, <sos/eos> 4 and #0 to
    // #2 the labels 5 to 7.
    if (mTokens.size() < 3 || mTokens[1] != kBlank || mTokens.back() != kSosEos) {
        LOGE("add tokens failed, ret:%{public}d", static_cast<int>(UNKNOWN_SYMBOL));
        return UNKNOWN_SYMBOL;
    }
    mTokens.insert(mTokens.end(), {"#0", "#1", "#2"});

    code = AddElementToVector(mResourceFolder + kWordFile, mWords);
    if (code != OK) {
        LOGE("add words failed, ret:%{public}d", code);
        return code;
    }
    for (const FstPhraseInfo& phrase : mWakeupPhrases) {
        mWords.push_back(phrase.word);
    }
    // "<eps>" must stay 0 whatever the words begin with.
    std::sort(mWords.begin(), mWords.end());
    mWords.insert(mWords.begin(), "<eps>");
    mWords.insert(mWords.end(), {"#0", "<s>", "</s>"});

    code = AddAllLexicon(mResourceFolder + kWordFile);
    if (code != OK) {
        LOGE("add all lexicon failed, ret:%{public}d", code);
        LOGE("add lexicons failed, ret:%{public}d", code);
        return code;
    }
    for (size_t i = 0; i < mTokens.size(); ++i) {
        // A repeated entry keeps the label of its first position, but still takes up a position:
        // sorted words a, a, b get a = 1 and b = 3.
        if (mTokenTable.Find(mTokens[i]) == fst::kNoSymbol) {
            mTokenTable.AddSymbol(mTokens[i], static_cast<int64_t>(i));
        }
    }
    for (size_t i = 0; i < mWords.size(); ++i) {
        if (mWordTable.Find(mWords[i]) == fst::kNoSymbol) {
            mWordTable.AddSymbol(mWords[i], static_cast<int64_t>(i));
        }
    }
    return OK;
}

// Gives kNoSymbol, which is -1, for an unknown unit; callers must test for it before they put the
// label on an arc.
int ConformerFst::Token(const std::string& unit) const {
    return static_cast<int>(mTokenTable.Find(unit));
}

int ConformerFst::Word(const std::string& word) const {
    return static_cast<int>(mWordTable.Find(word));
}

// Each unit is read once or repeated, with blanks between units.
int ConformerFst::MakeFstToken() {
    const int eps = 0;
    // State 0 is the hub, and the token with label i gets state i - 1. In the example of four
    // lines, <sos/eos> is 4, so there are states 0 to 3.
    const int stateCount = Token(kSosEos);
    for (int s = 0; s < stateCount; ++s) {
        mFstT.AddState();
    }
    mFstT.SetStart(0);
    mFstT.SetFinal(0, fst::TropicalWeight::One());
    mFstT.AddArc(0, fst::StdArc(Token(kBlank), eps, 0.0F, 0));
    const size_t n = mTokens.size();
    // Starts after <eps> and <blank> and stops before the three # symbols, so <sos/eos> is the
    // last token to get a state: with n = 8, i runs from 2 to 4.
    for (size_t i = 2; i + 4 <= n; ++i) {
        const int token = Token(mTokens[i]);
        const int state = static_cast<int>(i - 1);
        // Reached only when <sos/eos> also stands earlier in the list, which makes stateCount
        // smaller than the list needs.
        if (state >= stateCount) {
            break;
        }
        // Only the entering arc outputs the unit; the loop swallows repeats and the last arc
        // returns freely. So ke1 ke1 <blank> wa1 can come out as ke1 wa1.
        mFstT.AddArc(0, fst::StdArc(token, token, 0.0F, state));
        mFstT.AddArc(state, fst::StdArc(token, eps, 0.0F, state));
        mFstT.AddArc(state, fst::StdArc(eps, eps, 0.0F, 0));
    }
    // LG still carries #1 on its input side. These loops match it while reading nothing, so it
    // vanishes from the final graph's input; without them no path through a prefix word would
    // survive the composition.
    for (const char* disambig : {"#0", "#1", "#2"}) {
        mFstT.AddArc(0, fst::StdArc(eps, Token(disambig), 0.0F, 0));
    }
    fst::SortArcsByOutput(&mFstT);
    return OK;
}

int ConformerFst::MakeFstLexicon() {
    const int eps = 0;
    mFstL.AddState();
    mFstL.SetStart(0);
    mFstL.SetFinal(0, fst::TropicalWeight::One());
    // Taken here because __func__ inside the lambda would name the lambda's own operator, not this
    // method.
    const char* const function = __func__;
    const auto known = [function](int token, const std::string& what) {
        if (token == fst::kNoSymbol) {
            LOGE_FROM(function, "unknown unit %{public}s", what.c_str());
            return false;
        }
        return true;
    };
    for (const std::string& word : mPlainWords) {
        if (!known(Token(word), word)) {
            return UNKNOWN_SYMBOL;
        }
        mFstL.AddArc(0, fst::StdArc(Token(word), Word(word), 0.0F, 0));
    }
    for (const std::string& word : mPrefixWords) {
        if (!known(Token(word), word)) {
            return UNKNOWN_SYMBOL;
        }
        // The #1 on the way back keeps ke1 followed by wa1 distinct from a phrase ke1 wa1.
        // Determinization could otherwise meet one input with two different outputs.
        const int state = mFstL.AddState();
        mFstL.AddArc(0, fst::StdArc(Token(word), Word(word), 0.0F, state));
        mFstL.AddArc(state, fst::StdArc(Token("#1"), eps, 0.0F, 0));
    }
    for (const FstPhraseInfo& phrase : mPhrases) {
        int from = 0;
        for (size_t j = 0; j < phrase.units.size(); ++j) {
            const int token = Token(phrase.units[j]);
            if (!known(token, phrase.units[j])) {
                return UNKNOWN_SYMBOL;
            }
            const bool last = j + 1 == phrase.units.size();
            const int to = last ? 0 : mFstL.AddState();
            // The word is output on the first unit and the last unit returns to state 0, where the
            // next word can start: ke1 wa1 becomes 0 to s with the word, then s to 0 with epsilon.
            mFstL.AddArc(from, fst::StdArc(token, j == 0 ? Word(phrase.word) : eps, 0.0F, to));
            from = to;
        }
    }
    fst::SortArcsByOutput(&mFstL);
    return OK;
}

// Builds a unigram loop: state 0 is the start, state 1 means that at least one word was read, and
// a word costs the same from either. Lines without exactly two pieces, or without a leading
// number, are passed over.
int ConformerFst::MakeFstGrammer() {
    std::vector<std::string> lines;
    int code = OK;
    if (!ReadLines(mResourceFolder + kGrammarFile, lines, code)) {
        LOGE("add grammer arcs failed, ret:%{public}d", code);
        return code;
    }
    mFstG.AddState();
    mFstG.AddState();
    mFstG.SetStart(0);
    float lastCost = 0.0F;
    const auto addWord = [this](int word, float cost) {
        mFstG.AddArc(0, fst::StdArc(word, word, cost, 1));
        mFstG.AddArc(1, fst::StdArc(word, word, cost, 1));
    };
    const auto start = std::find(lines.begin(), lines.end(), kGrammarStart);
    for (auto line = start == lines.end() ? lines.end() : start + 1; line != lines.end(); ++line) {
        const std::vector<std::string> pieces = StringUtil::Split(*line, " ");
        if (pieces.size() != 2) {
            continue;
        }
        float log10Probability = 0.0F;
        if (std::sscanf(Trimmed(pieces[0]).c_str(), "%f", &log10Probability) != 1) {
            continue;
        }
        const int word = Word(Trimmed(pieces[1]));
        // Unlike an unknown unit in the lexicon, an unknown word here only loses its entry.
        if (word == fst::kNoSymbol) {
            LOGW("grammar word %{public}s is not a word", pieces[1].c_str());
            continue;
        }
        lastCost = CostOf(log10Probability);
        addWord(word, lastCost);
    }
    const float wakeCost = CostOf(mWeight);
    for (const FstPhraseInfo& phrase : mWakeupPhrases) {
        addWord(Word(phrase.word), wakeCost);
    }
    // The ending cost is that of the last accepted line, or 0 if there was none, so the order of
    // the lines matters. State 0 is final too, which lets the graph accept no words at all.
    mFstG.SetFinal(0, lastCost);
    mFstG.SetFinal(1, lastCost);
    fst::RemoveEpsilons(&mFstG);
    fst::SortArcsByInput(&mFstG);
    return OK;
}

int ConformerFst::MakeFstTLG() {
    // Emptied first, so a failure before the last composition leaves no graph behind.
    mFstTLG = fst::StdVectorFst();
    try {
        fst::StdVectorFst lg;
        fst::TableCompose(mFstL, mFstG, &lg);
        // Has to come before T is composed in, while #1 still tells prefix words from phrases.
        fst::DeterminizeStarInLog(&lg);
        fst::MinimizeEncoded(&lg);
        // lg is the right-hand side of the next composition, so its arcs are put in input order
        // again after being rebuilt.
        fst::SortArcsByInput(&lg);
        fst::TableCompose(mFstT, lg, &mFstTLG);
    } catch (const std::exception& error) {
        LOGE("compose failed: %{public}s", error.what());
        return NOT_DETERMINIZABLE;
    }
    return OK;
}

int ConformerFst::WriteGraph() const {
    std::ostringstream graph;
    // The graph is serialised in memory first, so a failure there creates no file. The word list
    // is written only after the graph file has succeeded.
    if (!mFstTLG.Write(graph, fst::FstWriteOptions(kGraphFile)) ||
        !FileUtil::WriteNewFile(mOutputFolder + kGraphFile, graph.str())) {
        LOGE("write wakeup fst failed");
        return CANNOT_OPEN;
    }
    return WriteWords(mOutputFolder + kWordsFile);
}

int ConformerFst::WriteWords(const std::string& path) const {
    std::string text;
    for (size_t i = 0; i < mWords.size(); ++i) {
        // The number is the word's output label in the graph. A repeated word gets a line for each
        // position, though the graph uses only the lowest.
        text += mWords[i] + " " + std::to_string(i) + "\n";
    }
    return FileUtil::WriteNewFile(path, text) ? OK : CANNOT_OPEN;
}

}  // namespace AudioEngine::Speech::Asr
