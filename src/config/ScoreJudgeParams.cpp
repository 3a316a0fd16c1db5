#include "config/ScoreJudgeParams.h"

namespace AudioEngine::Speech::Asr {

ScoreJudgeParams ScoreJudgeParams::operator+(const ScoreJudgeParams& other) const {
    using Params = ScoreJudgeParams;
    Params sum;
    for (auto count : {&Params::repeat_chunk_num_thres_, &Params::tgt_words_unconf_phone_num_thres_,
                       &Params::tgt_words_unconf_phone_num_relative_thres_}) {
        sum.*count = static_cast<int32_t>(int64_t{this->*count} + other.*count);
    }
    for (auto threshold : kTargetThresholds) {
        sum.*threshold = this->*threshold + other.*threshold;
    }
    sum.mDynamicWordConfThres = sum.tgt_words_word_conf_thres_;
    return sum;
}

}  // namespace AudioEngine::Speech::Asr
