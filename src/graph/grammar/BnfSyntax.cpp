/*
 * Checks single grammar lines and takes them apart for BnfParser, keeping no state between calls.
 * Line checks go through Split, which isolates the statement and insists on a number of parts;
 * declared names and the main rule's alternatives then pass CheckNameFormat. AddBlankSpace,
 * CheckRuleFormat and the bracket helpers deal with the items of a sub-rule, where square brackets
 * mark an optional one.
 */
#include "graph/grammar/BnfSyntax.h"

#include <algorithm>

#include "support/Log.h"
#include "support/StringUtil.h"

namespace AudioEngine::Speech::Asr::BnfSyntax {
namespace {

using Utils::StringUtil;
using Strings = std::vector<std::string>;

constexpr char kLogTag[] = "BnfParser";
constexpr char kEncoding[] = "UTF-8";
constexpr int kMinNameLength = 3;  // with the brackets
constexpr int kMaxNameLength = 128;

// Cuts the line's statement into exactly `count` parts.
bool Split(const std::string& line, const char* separator, size_t count, const char* kind, Strings& parts) {
    const Strings statements = StringUtil::Split(line, ";");
    if (statements.empty()) {
        LOGE("split error, tmp size is not correct");
        return false;
    }
    // Only the first statement is used; text after the first semicolon is ignored.
    StringUtil::Split(statements[0], separator, parts);
    if (parts.size() != count) {
        LOGE("The %{public}s tmp size is not correct", kind);
        return false;
    }
    return true;
}

bool HasNameLength(const std::string& text) {
    return text.size() >= kMinNameLength && text.size() <= kMaxNameLength;
}

bool IsLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool CheckNameFormat(const std::string& text) {
    // The length has to be tested first. It guarantees a first and a last character for the next
    // test and at least one character between them for the one after.
    if (!HasNameLength(text)) {
        LOGE("The name format length is %{public}d, should be between %{public}d~%{public}d",
             static_cast<int>(text.size()), kMinNameLength, kMaxNameLength);
        return false;
    }
    if (text.front() != '<' || text.back() != '>') {
        LOGE("The format should be < >");
        return false;
    }
    if (!std::all_of(text.begin() + 1, text.end() - 1, IsLetterOrDigit)) {
        LOGE("The string name should be letters or a combination of letters and numbers");
        return false;
    }
    return true;
}

// "!keyword <name>"
bool GetDeclaredName(const std::string& line, const std::string& keyword, std::string& name) {
    Strings words;
    // The keyword serves only the log messages here. That the line really holds it is for the
    // caller to establish.
    if (!Split(line, " ", 2, (keyword + "_name").c_str(), words)) {
        return false;
    }
    if (!CheckNameFormat(words[1])) {
        LOGE("The %{public}s_format is not correct", keyword.c_str());
        return false;
    }
    name = words[1];
    return true;
}

}  // namespace

bool CheckVersionEncoding(const std::string& line) {
    Strings words;
    if (!Split(line, " ", 3, "version_coding", words)) {
        return false;
    }
    if (words[2] != kEncoding) {
        LOGE("The coding format is %{public}s, not correct", words[2].c_str());
        return false;
    }
    return true;
}

bool CheckGrammarFormat(const std::string& line) {
    Strings words;
    // Only the number of words is checked; the grammar's name is not looked at.
    return Split(line, " ", 2, "grammar_name", words);
}

bool GetSlots(const std::string& line, Strings& slots) {
    std::string name;
    if (!GetDeclaredName(line, "slot", name)) {
        return false;
    }
    // Repeats are not filtered. A slot declared twice is listed twice, so BnfParser counts 2
    // matches for an item that uses it and refuses the rule.
    slots.push_back(name);
    return true;
}

bool CheckMainRuleNameFormat(const std::string& line, std::string& mainRuleName) {
    return GetDeclaredName(line, "start", mainRuleName);
}

bool CheckMainRuleFormat(const std::string& line, Strings& subRuleNames) {
    std::string name;
    std::string body;
    if (!SplitDefinition(line, "main_rule", name, body)) {
        return false;
    }
    const Strings alternatives = StringUtil::Split(body, "|");
    // All alternatives are checked before any is added, so a bad line leaves the list as it was.
    if (!std::all_of(alternatives.begin(), alternatives.end(), CheckNameFormat)) {
        LOGE("The main_rule_format is not correct");
        return false;
    }
    subRuleNames.insert(subRuleNames.end(), alternatives.begin(), alternatives.end());
    return true;
}

bool SplitDefinition(const std::string& line, const char* kind, std::string& name, std::string& body) {
    Strings parts;
    if (!Split(line, ":", 2, kind, parts)) {
        return false;
    }
    name = parts[0];
    body = parts[1];
    return true;
}

std::string AddBlankSpace(const std::string& body) {
    std::string spaced;
    for (size_t i = 0; i < body.size(); ++i) {
        spaced += body[i];
        // At the last character, body[i + 1] reads the terminating null that std::string provides,
        // so a closing '>' gets its blank too. In "[<a>]" the blank waits until after ']', which
        // keeps the item whole.
        const bool endsRequired = body[i] == '>' && body[i + 1] != ']';
        const bool endsOptional = body[i] == ']' && i > 0 && body[i - 1] == '>';
        if (endsRequired || endsOptional) {
            spaced += ' ';
        }
    }
    return spaced;
}

bool CheckRuleFormat(const std::string& item) {
    // Square brackets count towards this length, so the name of an optional item can have at most
    // 126 characters. The test also rules out an empty item, for which IsBracket must not be
    // called.
    if (!HasNameLength(item)) {
        LOGE("The rule format length should be between 3~128");
        return false;
    }
    // DeleteBracket drops the last character without looking at it, so the closing bracket must be
    // confirmed first.
    if (IsBracket(item) && item.back() != ']') {
        LOGE("The format should be [ ]");
        return false;
    }
    return CheckNameFormat(DeleteBracket(item));
}

bool IsBracket(const std::string& item) {
    return item.front() == '[';
}

std::string DeleteBracket(const std::string& item) {
    // "[<contact>]" has 11 characters, and the 9 from index 1 are "<contact>".
    return IsBracket(item) ? item.substr(1, item.size() - 2) : item;
}

}  // namespace AudioEngine::Speech::Asr::BnfSyntax
