/*
 * Checks decryption through the function objects that ModelCrypto puts into an NnetDecryptConfig.
 * The fixture creates the shared crypto state before it fills the config and releases it at the
 * end. ToyCipher makes the encrypted input, and results are compared with the plain bytes or with
 * the logged reason for a refusal.
 */
#include <future>
#include <optional>

#include <gmock/gmock.h>

#include "compute/ModelCrypto.h"
#include "crypto/ToyCipher.h"
#include "kit/Files.h"
#include "kit/LogCapture.h"

namespace AudioEngine::Speech::Asr {
namespace {

class ModelCryptoTest : public testing::Test {
protected:
    ModelCryptoTest() {
        EXPECT_TRUE(ModelCrypto::CreateModelCrypto());
        ModelCrypto::InitNnetDecryptConfig(mConfig);
    }
    ~ModelCryptoTest() override { ModelCrypto::ReleaseModelCrypto(); }

    // A null buffer becomes nullopt, which keeps a refusal distinct from an empty plain text;
    // length is used only on success.
    std::optional<std::string> DecryptFile(const std::string& bytes) const {
        unsigned length = 0;
        const auto plain = mConfig.decryptFile(mDir.Write("model", bytes), length);
        return plain ? std::optional(std::string(plain.get(), length)) : std::nullopt;
    }

    TestKit::TempDir mDir;
    Utils::NnetDecryptConfig mConfig;
};

TEST_F(ModelCryptoTest, DecryptsTheTailOfAFileAndWholeBuffers) {
    const std::string head(950, 'h');
    const std::string tail(50, 't');
    const std::string encrypted = ToyCipher::EncryptTail(tail);
    EXPECT_EQ(DecryptFile(head + encrypted), head + tail);
    EXPECT_EQ(DecryptFile(ToyCipher::EncryptTail("x")), "x");

    unsigned length = 0;
    const auto plain = mConfig.decryptBuffer({encrypted.begin(), encrypted.end()}, length);
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(plain.get(), length), tail);
}

TEST_F(ModelCryptoTest, RefusesWhatItCannotDecrypt) {
    std::string swelling = ToyCipher::EncryptTail("x");
    // One byte was encrypted, but the envelope now states 98, so the length check has to refuse
    // it.
    swelling[offsetof(ToyCipher::Envelope, plainBytes)] = 98;
    const std::pair<std::string, const char*> cases[] = {
        {"", "file len is invalid"},
        {ToyCipher::EncryptTail(""), "get encrypt buffer failed"},
        {std::string(500, 'p'), "decrypt model from file failed, ret: 1"},
        {swelling, "plain tail is longer"},
    };
    for (const auto& [bytes, message] : cases) {
        TestKit::LogCapture log;
        EXPECT_EQ(DecryptFile(bytes), std::nullopt);
        EXPECT_TRUE(log.Contains(message)) << message;
    }
}

TEST_F(ModelCryptoTest, CanBeReleasedWhileAnotherThreadDecrypts) {
    const std::string model(20000, 'm');
    auto decrypting = std::async(std::launch::async, [&] {
        for (int i = 0; i < 200; ++i) {
            // A release may come before the decryption, so nullopt is accepted here; wrong plain
            // text still fails.
            EXPECT_EQ(DecryptFile(ToyCipher::EncryptModel(model)).value_or(model), model);
        }
    });
    // The body runs at least once and ends with a release, so the decryption after the loop must
    // give nothing. The fixture's destructor then releases a second time.
    do {
        EXPECT_TRUE(ModelCrypto::CreateModelCrypto());
        ModelCrypto::ReleaseModelCrypto();
    } while (decrypting.wait_for(std::chrono::seconds(0)) != std::future_status::ready);
    EXPECT_EQ(DecryptFile(ToyCipher::EncryptModel(model)), std::nullopt);
}

}  // namespace
}  // namespace AudioEngine::Speech::Asr
