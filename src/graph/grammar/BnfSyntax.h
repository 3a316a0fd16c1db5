#pragma once

#include <string>
#include <vector>

// The form of single lines and items of a grammar file, whatever the lines above them declared. Only the
// text before a line's first ";" counts. A check that fails logs what is wrong.
namespace AudioEngine::Speech::Asr::BnfSyntax {

// "#BNF+IAT 1.0 UTF-8"
bool CheckVersionEncoding(const std::string& line);

// "!grammar call"
bool CheckGrammarFormat(const std::string& line);

// "!slot <contact>". Appends the name.
bool GetSlots(const std::string& line, std::vector<std::string>& slots);

// "!start <callStart>"
bool CheckMainRuleNameFormat(const std::string& line, std::string& mainRuleName);

// "<callStart>:<dial>|<ask>". Appends the alternatives.
bool CheckMainRuleFormat(const std::string& line, std::vector<std::string>& subRuleNames);

// "name:body". `kind` names the line in the log.
bool SplitDefinition(const std::string& line, const char* kind, std::string& name, std::string& body);

// Puts a blank after each item: "<a>[<b>]" becomes "<a> [<b>] ".
std::string AddBlankSpace(const std::string& body);

// "<contact>", or the optional "[<contact>]".
bool CheckRuleFormat(const std::string& item);

// For items that passed CheckRuleFormat: whether the item is optional, and its name.
bool IsBracket(const std::string& item);
std::string DeleteBracket(const std::string& item);

}  // namespace AudioEngine::Speech::Asr::BnfSyntax
