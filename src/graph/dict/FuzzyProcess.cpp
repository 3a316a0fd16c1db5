#include "graph/dict/FuzzyProcess.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "graph/dict/CharactorHandler.h"
#include "graph/dict/Phonetics.h"
#include "support/FileUtil.h"
#include "support/Log.h"
#include "support/StringUtil.h"
#include "support/UtfConverter.h"

namespace AudioEngine::Speech::Utils {
namespace {

using Asr::CharactorHandler;

constexpr char kLogTag[] = "FuzzyProcess";
constexpr size_t kMaxWhiteListLines = 50000;
constexpr size_t kMaxWhiteWordBytes = 30;

// A name of three characters is also called by its last two.
constexpr size_t kFullNameLength = 3;

WordType TypeOf(char16_t unit) {
    const CharactorHandler* handler = CharactorHandler::GetInstance();
    if (handler->IsDigit(unit)) {
        return WordType::DIGIT;
    }
    if (handler->IsUpper(unit) || handler->IsLower(unit)) {
        return WordType::LETTER;
    }
    return handler->IsChinese(unit) ? WordType::CHINESE : WordType::OTHER;
}

void AddGap(const std::string& text, size_t begin, size_t end, SubWords& pieces) {
    if (begin < end) {
        pieces.push_back({UtfConverter::ToUtf16(text.substr(begin, end - begin)), WordType::GAP});
    }
}

// The white word that stands right before the entry, leaving aside a piece that it was joined into.
const SubWord* FindWhiteWordBefore(const SubWords& subWords, size_t index) {
    if (index > 0 && subWords[index - 1].mType == WordType::JOINED) {
        --index;
    }
    return index > 0 && subWords[index - 1].mType == WordType::WHITE ? &subWords[index - 1] : nullptr;
}

template <typename Predicate>
void RemoveIf(SubWords& subWords, Predicate predicate) {
    subWords.erase(std::remove_if(subWords.begin(), subWords.end(), predicate), subWords.end());
}

}  // namespace

bool FuzzyProcess::ReadWhiteListDict(const std::string& path) {
    const std::string realPath = FileUtil::GetRealPath(path);
    if (realPath.empty()) {
        LOGE("white list dict path error");
        return false;
    }
    auto file = FileUtil::ReadLines(realPath, kMaxWhiteListLines);
    if (!file) {
        LOGE("white list dict cannot open");
        return false;
    }
    if (file->hasMore) {
        LOGI("read num exceed max");
    }
    for (std::string& line : file->lines) {
        if (!StringUtil::Trim(line).empty()) {
            mWhiteList.insert(std::move(line));
        }
    }
    return true;
}

bool FuzzyProcess::LoadEngG2pModelWfst(const std::string& path) {
    if (FileUtil::GetRealPath(path).empty()) {
        LOGE("eng g2p model path error");
        return false;
    }
    return true;
}

void FuzzyProcess::GetEngOovPron(const std::string& /*word*/, std::set<std::string>& /*readings*/) {
    LOGI("GetEngOovPron enter");
}

std::vector<WordType> FuzzyProcess::GetWordType(const std::u16string& text) {
    std::vector<WordType> types(text.size());
    std::transform(text.begin(), text.end(), types.begin(), TypeOf);
    return types;
}

void FuzzyProcess::SplitIntoSubWords(const std::u16string& text, SubWords& subWords) {
    if (text.empty()) {
        LOGE("word size is 0");
        return;
    }
    const std::u16string halfWidth = CharactorHandler::GetInstance()->ToHalfWidth(text);
    const std::vector<WordType> types = GetWordType(text);
    subWords.clear();
    for (size_t i = 0; i < types.size(); ++i) {
        if (i == 0 || types[i] != types[i - 1]) {
            subWords.push_back({u"", types[i]});
        }
        subWords.back().mText += halfWidth[i];
    }
}

void FuzzyProcess::RemoveNonUseWordsCase(SubWords& subWords) {
    RemoveIf(subWords, [](const SubWord& subWord) { return subWord.mType == WordType::OTHER; });
}

void FuzzyProcess::RemoveOneWordCase(SubWords& subWords) {
    RemoveIf(subWords, [](const SubWord& subWord) {
        const WordType type = subWord.mType;
        return subWord.mText.size() == 1 &&
               (type == WordType::DIGIT || type == WordType::LETTER || type == WordType::CHINESE);
    });
}

void FuzzyProcess::SplitByWhiteListCase(const std::string& word, SubWords& pieces) const {
    std::string text = word;
    StringUtil::Trim(text);
    if (mWhiteList.empty() || text.size() <= 1) {
        LOGE("invalid params, white list empty %{public}d, word size %{public}u", mWhiteList.empty() ? 1 : 0,
             static_cast<unsigned>(text.size()));
        return;
    }

    // Every byte is tried, so matches may overlap.
    SubWords found;
    std::optional<size_t> previousEnd;
    for (size_t begin = 0; begin < text.size(); ++begin) {
        const size_t length = MatchWhiteWord(text, begin);
        if (length > 0) {
            AddWhiteWords(text, begin, length, previousEnd, found);
            previousEnd = begin + length;
        }
    }
    AddGap(text, previousEnd.value_or(0), text.size(), found);
    pieces = ConcateWhiteWords(found);
}

size_t FuzzyProcess::MatchWhiteWord(const std::string& text, size_t begin) const {
    std::string candidate;
    for (const char byte : std::string_view(text).substr(begin, kMaxWhiteWordBytes)) {
        candidate += byte;
        if (mWhiteList.count(candidate) != 0) {
            return candidate.size();
        }
    }
    return 0;
}

void FuzzyProcess::AddWhiteWords(const std::string& text, size_t begin, size_t length,
                                 std::optional<size_t> previousEnd, SubWords& pieces) {
    AddGap(text, previousEnd.value_or(0), begin, pieces);
    const std::u16string match = UtfConverter::ToUtf16(text.substr(begin, length));
    pieces.push_back({match, WordType::WHITE});

    // Adjacent matches join cumulatively: A, B, AB, then C, ABC.
    if (previousEnd == begin) {
        pieces.push_back({pieces[pieces.size() - 2].mText + match, WordType::JOINED});
    }
}

SubWords FuzzyProcess::ConcateWhiteWords(const SubWords& pieces) {
    if (pieces.empty()) {
        LOGW("wlWords is empty");
        return {};
    }
    const SubWords subWords = SplitMixedSubWords(pieces);
    if (subWords.empty()) {
        LOGI("subWords size is 0");
    }
    SubWords joined;
    for (size_t i = 0; i < subWords.size(); ++i) {
        joined.push_back(subWords[i]);
        const SubWord* whiteWord = FindWhiteWordBefore(subWords, i);
        if (subWords[i].mType == WordType::CHINESE && whiteWord != nullptr) {
            joined.push_back({whiteWord->mText + subWords[i].mText, WordType::JOINED});
        }
    }
    RemoveOneWordCase(joined);
    return joined;
}

SubWords FuzzyProcess::SplitMixedSubWords(const SubWords& pieces) {
    if (pieces.empty()) {
        LOGW("mixedWords is empty");
        return {};
    }
    SubWords subWords;
    for (const SubWord& piece : pieces) {
        if (piece.mType != WordType::GAP) {
            subWords.push_back(piece);
            continue;
        }
        SubWords runs;
        SplitIntoSubWords(piece.mText, runs);
        for (const SubWord& run : runs) {
            subWords.push_back(run);
            if (run.mType == WordType::CHINESE && run.mText.size() == kFullNameLength) {
                subWords.push_back({run.mText.substr(1), WordType::CHINESE});
            }
        }
    }
    return subWords;
}

bool FuzzyProcess::AnalysisChnSyllable(const std::string& pinyin, std::vector<ChineseSyllable>& syllables) {
    syllables.clear();
    std::string_view rest = pinyin;
    const auto take = [&rest](std::string_view unit) {
        rest.remove_prefix(unit.size());
        return unit;
    };
    while (!rest.empty()) {
        ChineseSyllable syllable;
        syllable.mInitial = take(Phonetics::MatchInitial(rest));
        syllable.mFinal = take(Phonetics::MatchFinal(rest));
        if (syllable.mFinal.empty()) {
            return false;
        }
        syllable.mFinal += take(Phonetics::MatchFinal(rest));
        syllables.push_back(std::move(syllable));
    }
    return !syllables.empty();
}

std::string FuzzyProcess::MapEngVowelToChn(const std::string& reading) {
    std::vector<std::string> phones = StringUtil::Split(reading, " ");
    for (std::string& phone : phones) {
        if (Phonetics::IsVowel(phone) && !Phonetics::EndsInDigit(phone)) {
            phone += '1';
        }
    }
    return StringUtil::Join(phones, " ");
}

}  // namespace AudioEngine::Speech::Utils
