/*
 * Holds the fixed texts and tables that speech code uses to build resource paths, read request
 * keys and fill in results. A path is joined from parts: a resource folder, kFstDir, the folder
 * that GetScenarioFolder() finds for the scenario, and a file name from a row of kKwsFstGroups.
 * The functions declared at the end turn a scenario, or a scenario and an update record, into such
 * a row number or into the name of a parameter set. The tables are constant and point to string
 * literals, so nothing here needs a lock, a set-up call or a release.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The names, keys and tables that several layers share. Misspelt texts are part of the interface.
namespace AudioEngine::Speech::Asr {

// Files and folders, which their users append to a resource or scenario folder.
inline constexpr char kConfigFile[] = "/config.json";
// Ends in "/" although the folders of PATHS_MAP start with one, so "/res" + "/fst/" + "/kws_aec/"
// + "aec_wakeup.fst" gives "/res/fst//kws_aec/aec_wakeup.fst". POSIX reads the double "/" as one,
// but comparing such a path as text with a canonical one fails.
inline constexpr char kFstDir[] = "/fst/";
// HCLG is the usual name of a decoding graph composed from HMM topology (H), phone context (C),
// lexicon (L) and grammar (G). The words file beside it maps the graph's output labels to text, so
// the two have to come from the same build.
inline constexpr char kGraphFile[] = "/HCLG.fst";
inline constexpr char kWordsFile[] = "/words.txt";
inline constexpr char kWordsCfgFile[] = "/words.cfg";
inline constexpr char kW2pFile[] = "/w2p.idx";
inline constexpr char kAddrMapFile[] = "/addr_map.txt";
inline constexpr char kCommandDictDir[] = "/condict/";
inline constexpr char kDecryptDir[] = "/decryptfile/";
// Has no leading "/", unlike its neighbours, so the folder before it must end in one, as the
// result of FileUtil::GetRealPath() does for a folder.
inline constexpr char kGrammarFile[] = "config.bnf";
// Spans two folder levels. FileUtil::CheckAndCreateDir() makes one level per call, so code that
// creates this path has to make "/mdl" before "/mdl/nnet2".
inline constexpr char kNnet2ModelFile[] = "/mdl/nnet2/acoustic.mdl";
inline constexpr char kLargeVocabConfigFile[] = "/asr_languageModel_domainDict_13.dat";
inline constexpr char kWakeupConfigFile[] = "/wakeup_config.json";
inline constexpr char kWakeupUserConfigFile[] = "/wakeup_config_user.json";
inline constexpr char kWakeupConfig2File[] = "/wakeup_config2.json";
inline constexpr char kLargeVocabGraphFile[] = "/mHCLGFst0.fst";
inline constexpr char kLargeVocabSiteGraphFile[] = "/mHCLGSiteFst.fst";
inline constexpr char kOldLexiconFile[] = "/oldLexicon.txt";
// Also without a leading "/": "/data" + "wakeup_word.txt" would name "/datawakeup_word.txt".
inline constexpr char kWakeupWordFile[] = "wakeup_word.txt";
inline constexpr char kSemanticTokensFile[] = "/hanzi_en_5856.txt";
inline constexpr char kSemanticVocabFile[] = "/vocab.txt";
inline constexpr char kSemanticEnglishCommandFile[] = "/semantic_english_command.txt";
inline constexpr char kSemanticChineseCommandFile[] = "/semantic_chinese_command.txt";
inline constexpr char kSemanticConfigFile[] = "/semantic_command_config.json";

// Keys of requests.
inline constexpr char kKeyResPath[] = "res_path";
inline constexpr char kKeyLexiconPath[] = "lexicon_path";
inline constexpr char kKeyScenarioType[] = "scenario_type";
inline constexpr char kKeyLexicon[] = "lexicon";
inline constexpr char kKeyLexiconAttr[] = "lexicon_attr";
inline constexpr char kKeySupportFuzzyMatching[] = "support_fuzzy_matching";
inline constexpr char kKeyVadFrontWaitMs[] = "vad_front_wait_ms";
inline constexpr char kKeyVadEndWaitMs[] = "vad_end_wait_ms";
inline constexpr char kKeyTimeoutThresholdMs[] = "timeout_threshold_ms";
inline constexpr char kKeyAutoQuit[] = "auto_quit";
inline constexpr char kKeyAcousticsModel[] = "acousticsModel";
inline constexpr char kKeyFst[] = "fst";
inline constexpr char kKeyDomainDict[] = "domainDict";
inline constexpr char kKeyDataPath[] = "data_path";
inline constexpr char kKeyPackageName[] = "packageName";
inline constexpr char kKeySupportLongVoice[] = "support_long_voice";
inline constexpr char kKeyHalfModel[] = "half_model";
inline constexpr char kKeyEnableDbNorm[] = "enable_dbnorm";
inline constexpr char kKeyScoreJudgeParams[] = "score_judge_params";
inline constexpr char kKeyUnconfPhoneNum[] = "unconf_phone_num";
inline constexpr char kKeyUnconfPhoneNumRelative[] = "unconf_phone_num_relative";
inline constexpr char kKeyReloadLexicon[] = "reload_lexicon";
inline constexpr char kKeySkipFrame[] = "skip_frame";
inline constexpr char kKeyChannelCnt[] = "channel_cnt";
inline constexpr char kKeyLanguageType[] = "language_type";
inline constexpr char kKeyUpdateRunParams[] = "update_run_params";
inline constexpr char kKeyDecoderMode[] = "decoder_mode";
inline constexpr char kKeySupportDecoderComposite[] = "support_decoder_composite";
inline constexpr char kKeyEnableWriteE2E[] = "enable_write_e2e";
inline constexpr char kKeyNativeBind[] = "native_bind";
inline constexpr char kKeyUserDefined[] = "user_defined";
inline constexpr char kKeyLowThresReportEnabled[] = "lowThresReportEnabled";
inline constexpr char kKeyLowThresReportChannel[] = "lowThresReportChannel";
inline constexpr char kKeyKws2SupportE2E[] = "kws2_support_e2e";
inline constexpr char kKeySetParamsIndex[] = "set_params_index";
inline constexpr char kKeyTdnnReportDelta[] = "TdnnReportDelta";
inline constexpr char kKeyE2EReportDelta[] = "E2EReportDelta";
inline constexpr char kKeyPlatformFeature[] = "paltform_feature";
inline constexpr char kKeyCloudSwitch[] = "CloudSwitch";
inline constexpr char kKeyDecoderType[] = "DecoderType";
inline constexpr char kKeyWakeupType[] = "WakeupType";
inline constexpr char kKeyUnconfidentWord[] = "UnconfidentWord";
inline constexpr char kKeyShortWordsParams[] = "ShortWordsParams";

// Keys of results.
inline constexpr char kKeyResultType[] = "result_type";
inline constexpr char kKeyResult[] = "result";
inline constexpr char kKeyConfidence[] = "confidence";
inline constexpr char kKeyWord[] = "word";
inline constexpr char kKeyPinyin[] = "pinyin";
inline constexpr char kKeyWordExtraInfo[] = "word_extra_info";
inline constexpr char kKeyWordStartFrame[] = "word_start_frame";
inline constexpr char kKeyWordEndFrame[] = "word_end_frame";
inline constexpr char kKeyWordEndToEndFrame[] = "word_end_to_end_frame";
inline constexpr char kKeyTimeInterval[] = "time_interval";
inline constexpr char kKeyTriggerType[] = "trigger_type";
inline constexpr char kKeyWordPhoneList[] = "word_phone_list";
inline constexpr char kKeyWordScoreList[] = "word_score_list";
inline constexpr char kKeyScore[] = "score";
inline constexpr char kKeyEnergy[] = "energy";
inline constexpr char kKeyChannel[] = "channel";
inline constexpr char kKeyTrunkCntDecoded[] = "trunk_cnt_decoded";

// Keys of composite reports and of results that cover several channels.
inline constexpr char kKeyResultInfo[] = "ResultInfo";
inline constexpr char kKeyChannelNum[] = "ChannelNum";
// Differs from kKeyWord by its capital alone, as kKeyInfoScore does from kKeyScore and
// kKeyInfoEnergy from kKeyEnergy. Mixing up the two families compiles without a warning and yields
// a key that a case-sensitive reader doesn't find.
inline constexpr char kKeyInfoWord[] = "Word";
inline constexpr char kKeyInfoScore[] = "Score";
inline constexpr char kKeyInfoEnergy[] = "Energy";
inline constexpr char kKeyReportResult[] = "ReportResult";
inline constexpr char kKeyReportWord[] = "ReportWord";
inline constexpr char kKeyReportWithWakeup[] = "report_with_wakeup";
inline constexpr char kKeyReportType[] = "report_type";
inline constexpr char kKeyE2EScore[] = "E2EScore";
inline constexpr char kKeyBatchNum[] = "BatchNum";
inline constexpr char kKeyDecoderId[] = "DecoderId";
inline constexpr char kKeyBatchResultInfo[] = "BatchResultInfo";
inline constexpr char kKeyDecoderTrunkCntDecoded[] = "decoder_trunk_cnt_decoded";
inline constexpr char kKeyDecoderTypeId[] = "decoder_type_id";

// Values of "result_type".
inline constexpr char kResultRaw[] = "raw";
inline constexpr char kResultUnconfident[] = "unconfident";
inline constexpr char kResultFailure[] = "failure";
inline constexpr char kResultNoSpeech[] = "no_speech";
inline constexpr char kResultWakeup[] = "wakeup";
inline constexpr char kResultPreWakeup[] = "pre_wakeup";
inline constexpr char kResultLowThresReport[] = "low_thres_report";
inline constexpr char kResultReport[] = "report";
inline constexpr char kResultShortWordsWakeup[] = "short_words_wakeup";
inline constexpr char kResultInterceptE2EWakeup[] = "intercep_e2e_wakeup";
inline constexpr char kResultMultiChannelReport[] = "multi_channel_report";

// Kinds of decoder, as reports name them.
inline constexpr char kKindTdnn[] = "tdnn";
inline constexpr char kKindE2E[] = "e2e";
inline constexpr char kKindConformer[] = "conformer";

// Phrases.
inline constexpr char kDefaultWakeWord[] = "柯瓦柯瓦";
// Spells kDefaultWakeWord with one bracketed syllable and tone digit for each of its four
// characters, joined by "^". A change to the wake word needs the matching change here.
inline constexpr char kDefaultWakePinyin[] = "(ke1)^(wa1)^(ke1)^(wa1)";
inline constexpr char kEnglishWakeWord[] = "heynoro";
inline constexpr char kMistakenCommandWord[] = "声音小一点";

// Symbols of lexicons and graphs.
inline constexpr char kSymbolEpsilon[] = "<eps>";
// These symbols follow the conventions of Kaldi and OpenFst, where symbol tables are matched by
// exact text. The case counts: "<s>" is lower case and "<UNK>" upper case, and another spelling
// would be a different symbol.
inline constexpr char kSymbolSentenceStart[] = "<s>";
inline constexpr char kSymbolSentenceEnd[] = "</s>";
inline constexpr char kSymbolUnknown[] = "<UNK>";
// In Kaldi graphs, the disambiguation symbol on the backoff arcs of the grammar. It stands for no
// spoken word.
inline constexpr char kSymbolBackoff[] = "#0";
inline constexpr char kSlotNone[] = "NONE";
inline constexpr char kPhoneSpokenNoise[] = "SPN";
// The leading space separates it from the phone before it: "a b" + " SIL" gives the three tokens
// "a b SIL".
inline constexpr char kSilenceSuffix[] = " SIL";
inline constexpr char kTagPrefix[] = "PRE";
inline constexpr char kTagSuffix[] = "SFX";
inline constexpr char kTagCommand[] = "CMD";
// Starts with the text of kTagCommand, so a prefix test for "CMD" matches this tag as well.
// Compare whole tags, or test the longer one first.
inline constexpr char kTagTarget[] = "CMD.TGT";

// One row of PATHS_MAP. The folder is a string literal, which lives as long as the program and is
// not to be freed.
struct ScenarioFolder {
    int32_t scenario;
    // Either empty or with a "/" at both ends, so a file name without a leading "/" can follow
    // directly. For scenario 0, kFstDir + "" + "wakeup.fst" gives "/fst/wakeup.fst".
    const char* folder;
};

// The scenarios that have a folder of their own below kFstDir.
inline constexpr ScenarioFolder PATHS_MAP[] = {
    {0, ""},
    {1, "/incomingcall/"},
    {6, "/pellix/"},
    {7, "/kws_enroll/"},
    {401, "/kws_normal/"},
    {402, "/kws_drv/"},
    {403, "/kws_pcoffice/"},
    {406, "/kws_aec/"},
};

// Empty for a scenario that has none.
constexpr const char* GetScenarioFolder(int scenario) {
    // A linear search is enough for eight rows, and it needs no order among them. If a scenario
    // stood in two rows, the first would win.
    for (const ScenarioFolder& row : PATHS_MAP) {
        if (row.scenario == scenario) {
            return row.folder;
        }
    }
    // Never null, so the result can go straight into a string. Scenario 404 has no row and ends
    // here, with the same "" that scenario 0 has in the table; a caller can't tell the two apart,
    // and the path stays in kFstDir itself.
    return "";
}

// The file names of one keyword graph set, without a leading "/".
struct KwsFstFiles {
    // The rows of kKwsFstGroups fill these members by position. As all five are const char*, a
    // swapped pair of columns or members would still compile and load the wrong file.
    const char* graph;
    const char* words;
    const char* wordsCfg;
    const char* w2p;
    // This name can't be derived from that of the graph: "drv_wakeup.fst" goes with
    // "drv_addr_map.txt", but "aec_wakeup.fst" with "aec_wakeup_addr_map.txt".
    const char* addrMap;
};

// By graph group.
inline constexpr KwsFstFiles kKwsFstGroups[] = {
    {"wakeup.fst", "wakeup.txt", "wakeup.cfg", "wakeup.w2p", "wakeup_addr_map.txt"},
    {"drv_wakeup.fst", "drv_wakeup.txt", "drv_wakeup.cfg", "drv_wakeup.w2p", "drv_addr_map.txt"},
    {"pcoffice_wakeup.fst", "pcoffice_wakeup.txt", "pcoffice_wakeup.cfg", "pcoffice_wakeup.w2p",
     "pcoffice_addr_map.txt"},
    {"vq_wakeup.fst", "vq_wakeup.txt", "vq_wakeup.cfg", "vq_wakeup.w2p", "vq_addr_map.txt"},
    {"vq_wakeup_02.fst", "vq_wakeup_02.txt", "vq_wakeup_02.cfg", "vq_wakeup_02.w2p", "vq_addr_map_02.txt"},
    {"aec_wakeup.fst", "aec_wakeup.txt", "aec_wakeup.cfg", "aec_wakeup.w2p", "aec_wakeup_addr_map.txt"},
    {"boundary_wakeup.fst", "boundary_wakeup.txt", "boundary_wakeup.cfg", "boundary_wakeup.w2p",
     "boundary_wakeup_addr_map.txt"},
    {"eng_aec_wakeup.fst", "eng_aec_wakeup.txt", "eng_aec_wakeup.cfg", "eng_aec_wakeup.w2p",
     "eng_aec_wakeup_addr_map.txt"},
    {"wakeup.fst", "wakeup.txt", "wakeup.cfg", "wakeup.w2p", "wakeup_addr_map.txt"},
    {"wakeup.fst", "wakeup.txt", "wakeup.cfg", "wakeup.w2p", "wakeup_addr_map.txt"},
    {"wakeup.fst", "wakeup.txt", "wakeup.cfg", "wakeup.w2p", "wakeup_addr_map.txt"},
};

// The parameter sets that a keyword scenario can name in the keyword parameter file.
enum Nnet2ConfIndex { NNET2_PARAM_KEY = 0, E2E_PARAM_KEY = 1, ENG_PARAM_KEY = 2, PHONE_THRES_KEY = 3 };

// A run-parameter update chooses one of this many records with "set_params_index".
inline constexpr int kKwsUpdateRecordCount = 13;

// The graph group of a keyword scenario (401 to 409), or of an update record.
// Any other scenario or record is logged and gets group 0.
int GetKwsFstListIdx(int scenario);
// A record number is not a group number: there are 13 records but 11 groups, 0 to 10, of which 0,
// 8, 9 and 10 name the same files. As group 0 is also the fallback, the result alone doesn't show
// that a record was unknown.
int UpdateKwsFstListIdx(int scenario, int record);

// The name of a parameter set of a keyword scenario, or of an update record. Empty if it has none.
std::string GetNnet2ParamKey(int scenario, Nnet2ConfIndex index);
// Check the result for empty before using it as a key, since an empty name means that there is no
// such set, not that a default applies.
std::string UpdateNnet2ParamKey(int scenario, int record, Nnet2ConfIndex index);

}  // namespace AudioEngine::Speech::Asr
