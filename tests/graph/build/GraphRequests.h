#pragma once

#include <map>
#include <string>
#include <vector>

#include <murmel/LexiconInfo.h>

// Requests for the sample resources, as the engine fills them.
namespace GraphRequests {

// Instruction mode, as the sample's keyword graph was made: the fillers and silence insertion. The
// graph goes into `lexiconFolder` under the names of group 0 ("wakeup.fst" ...).
AudioEngine::Speech::Asr::LexiconInfo Keyword(const std::string& resources, const std::string& lexiconFolder,
                                              std::vector<std::string> words);

// Grammar mode for a scenario of the resource folder, with the host's words as JSON.
AudioEngine::Speech::Asr::LexiconInfo Grammar(const std::string& resources, const std::string& lexiconFolder,
                                              int scenario, std::string json);

// Every file below the folder, by its path inside it.
std::map<std::string, std::string> Snapshot(const std::string& folder);

}  // namespace GraphRequests
