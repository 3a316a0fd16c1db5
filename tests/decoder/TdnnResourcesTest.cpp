// Where the TDNN resources look for their files, and what their parameter sets hold.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "decoder/tdnn/TdnnNnet2DecoderParams.h"
#include "decoder/tdnn/TdnnNnet2DecoderResource.h"
#include "decoder/tdnn/TdnnNnet3DecoderParams.h"
#include "decoder/tdnn/TdnnNnet3DecoderResource.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"
#include "kit/TestResources.h"

namespace AudioEngine::Speech::Asr {
namespace {

namespace fs = std::filesystem;
using TestKit::LogCapture;
using TestKit::TempDir;

// Sets only the folders in which graphs are looked up. A test that also needs a network sets
// mAcousticModel on the result.
DecoderResourceConfigs Configs(int scenario, const std::string& resFolder, const std::string& fstFolder) {
    DecoderResourceConfigs configs;
    configs.mScenario = scenario;
    configs.SetResourcePaths("", resFolder, fstFolder, "");
    return configs;
}

TEST(TdnnDecoderResourceTest, FindsTheGraphSetOfEachScenario) {
    // Two separate folders, so that the path returned shows which of them a scenario uses. Empty
    // files are enough, as only their location is asked for.
    const TempDir res;
    const TempDir fst;
    TestKit::WriteFile(fst / "fst/kws_normal/HCLG.fst", "");
    TestKit::WriteFile(fst / "vq_wakeup.fst", "");
    TestKit::WriteFile(res / "fst/drv_wakeup.fst", "");
    TestKit::WriteFile(res / "fst/incomingcall/HCLG.fst", "");
    struct Case {
        int scenario;
        bool found;
        std::string graph;
        const char* log;
    };
    // 404 has no graph set of its own and falls back to vq_wakeup.fst with a message. 403 has its
    // path filled in although the file does not exist, so the path alone does not tell that a
    // graph was found. For 6 there is no folder at all.
    const Case cases[] = {
        {401, true, fst / "fst//kws_normal//HCLG.fst", ""},
        {404, true, fst / "vq_wakeup.fst", "invalid nnet2 scenario 404"},
        {402, true, res / "fst/drv_wakeup.fst", "use offline lexicon"},
        {403, false, res / "fst/pcoffice_wakeup.fst", "use offline lexicon"},
        {1, true, res / "fst//incomingcall//HCLG.fst", ""},
        {6, false, "", "Invalid lexicon folder"},
    };
    for (const Case& c : cases) {
        const TdnnNnet2DecoderResource resource(Configs(c.scenario, res.Path(), fst.Path() + "/"));
        FstPaths paths;
        LogCapture log;
        EXPECT_EQ(resource.GetFstPaths(paths), c.found) << c.scenario;
        if (!c.graph.empty()) {
            // Normalizing turns doubled slashes into single ones, so "fst//kws_normal" equals
            // "fst/kws_normal". It works on the text alone and thus also for the missing file of
            // 403.
            EXPECT_EQ(fs::path(paths.fstPath).lexically_normal(), fs::path(c.graph).lexically_normal())
                << c.scenario;
        }
        // An empty entry means that the log is not checked for that scenario, not that the log
        // must be empty.
        EXPECT_TRUE(*c.log == '\0' || log.Contains(c.log)) << c.scenario << " " << c.log;
    }
}

TEST(TdnnDecoderResourceTest, LoadsTheGraphAloneWithoutAModelAndReloadsOnlyForKeywords) {
    const TestKit::TestResources resources;
    TdnnNnet2DecoderResource resource(Configs(401, resources.Path(), resources / "fst/"));
    ASSERT_TRUE(resource.LoadResource(nullptr));
    EXPECT_NE(resource.Fst(), nullptr);
    // No pdfs: the transition model is still the default one, since it would come from the
    // acoustic model file.
    EXPECT_EQ(resource.TransModel().NumPdfs(), 0);

    TdnnNnet2DecoderResource commands(Configs(1, resources.Path(), resources / "fst/"));
    LogCapture log;
    // Scenario 1 is refused by the reload itself; this resource has not loaded any graph before.
    commands.ReloadFstResource();
    EXPECT_TRUE(log.Contains("reload fst is allowed for nnet2 only"));

    // Here the scenario does allow a reload, but with -1 as the second argument no graph is found
    // for it. The graph loaded earlier must survive the failed reload, so that decoding can go on
    // with it.
    resource.SetScenario(401, -1);
    resource.ReloadFstResource();
    EXPECT_TRUE(log.Contains("invalid scenario or fst not exist"));
    EXPECT_NE(resource.Fst(), nullptr);
}

TEST(TdnnDecoderResourceTest, ReadsEitherKindOfNetworkBehindItsTransitionModel) {
    const TestKit::TestResources resources;
    DecoderResourceConfigs configs = Configs(401, resources.Path(), resources / "fst/");
    configs.mAcousticModel = resources / "mdl/nnet3.mdl";
    TdnnNnet3DecoderResource nnet3(configs);
    ASSERT_TRUE(nnet3.LoadResource(nullptr));
    // The network and the transition model in front of it come from one file and must agree on the
    // number of pdfs, as the ids of one index the outputs of the other.
    EXPECT_EQ(nnet3.AmNnetSimple().NumPdfs(), 712);
    EXPECT_EQ(nnet3.TransModel().NumPdfs(), 712);

    LogCapture log;
    TdnnNnet3DecoderResource wrongKind(configs);
    // The three failures stop at different stages. The nnet2 file gets past its transition model
    // and fails at the network, the missing file fails on opening, and the garbage fails at the
    // transition model.
    EXPECT_FALSE(wrongKind.LoadModel(resources / "mdl/nnet2.mdl", false));
    EXPECT_TRUE(log.Contains("read nnet3 failed"));
    TdnnNnet2DecoderResource nnet2(configs);
    EXPECT_FALSE(nnet2.LoadModel(resources / "mdl/missing.mdl", false));
    EXPECT_TRUE(log.Contains("Input stream invalid"));
    EXPECT_FALSE(nnet2.LoadModel(resources.Write("garbage.mdl", "not a model"), false));
    EXPECT_TRUE(log.Contains("read transition model failed"));
    // The object that has just failed twice must still be able to load a good model. The flag is
    // true only for this file.
    EXPECT_TRUE(nnet2.LoadModel(resources / "mdl/nnet2-half.mdl", true));
    EXPECT_EQ(nnet2.AmNnet().NumPdfs(), 712);
}

TEST(TdnnDecoderParamsTest, BuiltInValues) {
    // LoadParams is not called, so these are the values that the constructor sets.
    const TdnnNnet2DecoderParams params;
    const kaldi::LatticeFasterDecoderConfig& search = params.mDecodingConfig.decoder_opts;
    EXPECT_EQ(search.beam, 10);
    EXPECT_EQ(search.max_active, 7000);
    EXPECT_EQ(search.min_active, 200);
    EXPECT_EQ(search.lattice_beam, 10);
    EXPECT_EQ(search.prune_interval, 25);
    EXPECT_FLOAT_EQ(search.prune_scale, 0.1F);
    EXPECT_FLOAT_EQ(params.mDecodingConfig.decodable_opts.acoustic_scale, 0.1F);
    EXPECT_EQ(params.mDecodingConfig.decodable_opts.max_nnet_batch_size, 512);
    EXPECT_FALSE(params.mDecodingConfig.decodable_opts.use_nnet_compute_func);

    ASSERT_NE(params.mFeatureInfo, nullptr);
    const kaldi::OnlineNnet2FeaturePipelineInfo& info = *params.mFeatureInfo;
    EXPECT_EQ(info.feature_type, "mfcc");
    EXPECT_TRUE(info.add_pitch);
    EXPECT_FALSE(info.mfcc_opts.use_energy);
    EXPECT_EQ(info.mfcc_opts.mel_opts.num_bins, 40);
    // As many cepstra as mel bins, so the cosine transform drops nothing. Kaldi does not allow
    // more cepstra than bins.
    EXPECT_EQ(info.mfcc_opts.num_ceps, 40);
    EXPECT_EQ(info.mfcc_opts.mel_opts.low_freq, 40);
    // Kaldi takes a negative upper limit as an offset from the Nyquist frequency: at 16 kHz, -200
    // means 8000 - 200 = 7800 Hz.
    EXPECT_EQ(info.mfcc_opts.mel_opts.high_freq, -200);
    EXPECT_EQ(info.mfcc_opts.frame_opts.dither, 0);
    EXPECT_EQ(info.pitch_process_opts.normalization_left_context, 10);
    EXPECT_EQ(info.pitch_process_opts.normalization_right_context, 10);
    // Together with the dither of 0 this keeps random noise out of the features, so the same audio
    // gives the same values. The nnet3 set below differs here with 0.005.
    EXPECT_EQ(info.pitch_process_opts.delta_pitch_noise_stddev, 0);
    EXPECT_EQ(params.mEndpointConfig.silence_phones, "1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16:17:18:19:20;");

    const TdnnNnet3DecoderParams nnet3;
    EXPECT_EQ(nnet3.mDecoderConfig.beam, 16);
    EXPECT_EQ(nnet3.mDecoderConfig.max_active, 7000);
    ASSERT_NE(nnet3.mFeatureInfo, nullptr);
    EXPECT_EQ(nnet3.mFeatureInfo->mfcc_opts.num_ceps, 40);
    EXPECT_EQ(nnet3.mFeatureInfo->pitch_process_opts.delta_pitch_noise_stddev, 0.005F);
}

TEST(TdnnDecoderParamsTest, ReadsTheDecoderConfigurationAsText) {
    const TempDir dir;
    Json::Value root;
    // Numbers, strings and booleans are mixed on purpose: each value is turned into text first and
    // then converted to the type of its field.
    Json::Value& decoder = root["DecoderParams"]["DecoderConfig"];
    decoder["beam"] = 12.5;
    decoder["lattice_beam"] = "8";
    decoder["prune_scale"] = "0.25";
    decoder["max_active"] = 3000;
    root["DecoderParams"]["DnnConfig"]["acoustic_scale"] = 0.5;
    root["DecoderParams"]["endpoint"]["silence_phones"] = "1:2";
    Json::Value& feature = root["DecoderParams"]["FeatureInfo"];
    feature["feature_type"] = "fbank";
    feature["add_pitch"] = "True";
    feature["use_energy"] = true;
    feature["num_bins"] = "23abc";

    TdnnNnet2DecoderParams params(dir.Write("config.json", root.toStyledString()));
    ASSERT_TRUE(params.LoadParams());
    const kaldi::LatticeFasterDecoderConfig& search = params.mDecodingConfig.decoder_opts;
    // The text "12.5" is read as an integer, which stops at the point and gives 12. In the same
    // way "23abc" gives 23 bins below.
    EXPECT_EQ(search.beam, 12);
    EXPECT_EQ(search.lattice_beam, 8);
    EXPECT_FLOAT_EQ(search.prune_scale, 0.25F);
    EXPECT_EQ(search.max_active, 3000);
    EXPECT_EQ(search.min_active, 0);  // missing keys read as 0
    EXPECT_EQ(search.prune_interval, 0);
    EXPECT_FLOAT_EQ(params.mDecodingConfig.decodable_opts.acoustic_scale, 0.5F);
    // A missing key does not keep the built-in value: the 512 is replaced by 0, as is the 200 of
    // min_active. A configuration file therefore has to name each value it wants to be other than
    // 0.
    EXPECT_EQ(params.mDecodingConfig.decodable_opts.max_nnet_batch_size, 0);
    EXPECT_EQ(params.mEndpointConfig.silence_phones, "1:2");
    EXPECT_EQ(params.mFeatureInfo->feature_type, "fbank");
    // The comparison is case-sensitive: "True" counts as false, while the JSON value true becomes
    // the text "true" and is accepted.
    EXPECT_FALSE(params.mFeatureInfo->add_pitch);
    EXPECT_TRUE(params.mFeatureInfo->mfcc_opts.use_energy);
    EXPECT_EQ(params.mFeatureInfo->mfcc_opts.mel_opts.num_bins, 23);
    // The number of cepstra does not follow the number of bins; without a key of its own it is 0
    // even though there are 23 bins.
    EXPECT_EQ(params.mFeatureInfo->mfcc_opts.num_ceps, 0);

    LogCapture log;
    TdnnNnet2DecoderParams missing(dir / "missing.json");
    EXPECT_FALSE(missing.LoadParams());
    EXPECT_TRUE(log.Contains("cannot open json file"));
    // A file that cannot be opened fails before any field is written, so the built-in beam of 10
    // is still there.
    EXPECT_EQ(missing.mDecodingConfig.decoder_opts.beam, 10);

    TdnnNnet2DecoderParams broken(dir.Write("broken.json", "{\"DecoderParams\": "));
    EXPECT_FALSE(broken.LoadParams());
    EXPECT_TRUE(log.Contains("parse json fail"));

    // This is valid JSON of the wrong shape. JsonCpp throws when an array is asked for a named
    // member, or when an object, as in the next case, is to become text. LoadParams must turn both
    // into a plain false.
    TdnnNnet2DecoderParams mistyped(dir.Write("mistyped.json", R"({"DecoderParams": {"FeatureInfo": [1]}})"));
    EXPECT_FALSE(mistyped.LoadParams());
    TdnnNnet2DecoderParams nested(
        dir.Write("nested.json", R"({"DecoderParams": {"DnnConfig": {"acoustic_scale": {}}}})"));
    EXPECT_FALSE(nested.LoadParams());
    EXPECT_TRUE(log.Contains("decoder params are invalid"));
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
