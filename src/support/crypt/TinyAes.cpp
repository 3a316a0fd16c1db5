/*
 * Implements AES with a 128-bit key in CBC mode, working in place on whole blocks. Init() must
 * come first: it expands the key into eleven round keys and stores the start vector in the
 * context. EncryptBuffer() and DecryptBuffer() then move that vector along block by block, so a
 * further call in the same direction continues the chain. Within a block, byte k stands in row k %
 * 4 and column k / 4, which the index arithmetic relies on.
 */
#include <array>
#include <cstdint>
#include <cstring>

#include <murmel/TinyAes.h>

#include "support/Log.h"

namespace AudioEngine::Speech::Utils {
namespace {

constexpr char kLogTag[] = "TinyAes";
constexpr unsigned kBlockBytes = TinyAes::kBlockBytes;
constexpr unsigned kRounds = 10;
constexpr unsigned kWordBytes = 4;

using Block = std::array<uint8_t, kBlockBytes>;

// Modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t TimesX(uint8_t value) {
    // The bit that is shifted out comes back as 0x1B: 0x80 becomes 0x100 ^ 0x1B, which the cast
    // cuts to 0x1B.
    return static_cast<uint8_t>(value << 1 ^ (value >> 7) * 0x1B);
}

struct SubstitutionBoxes {
    std::array<uint8_t, 256> forward{};
    std::array<uint8_t, 256> inverse{};
};

// S(v) = w + (w <<< 1) + (w <<< 2) + (w <<< 3) + (w <<< 4) + 0x63, where w = 1 / v and 1 / 0 = 0.
// The powers of x + 1 run through all non-zero elements, which gives the reciprocals.
constexpr SubstitutionBoxes MakeBoxes() {
    std::array<uint8_t, 256> power{1};
    for (size_t i = 1; i < power.size(); ++i) {
        // Multiplying by x + 1 is adding a value to its own double, so the powers begin 1, 3, 5,
        // 15.
        power[i] = power[i - 1] ^ TimesX(power[i - 1]);
    }
    SubstitutionBoxes boxes;
    for (size_t i = 0; i < power.size(); ++i) {
        const uint8_t value = i == 0 ? 0 : power[i];
        // The exponents i and 255 - i add up to 255, and the 255th power is 1 again, so the two
        // powers are reciprocals. Index 0 is used for the value 0, as the value 1 turns up at i =
        // 255.
        const unsigned w = i == 0 ? 0 : power[255 - i];
        const unsigned shifted = w ^ w << 1 ^ w << 2 ^ w << 3 ^ w << 4;
        // Shifting back by 8 returns the bits that left the byte, which turns the shifts into
        // rotations. For the value 1, w is 1 and `shifted` is 0x1F, so the result is 0x7C.
        boxes.forward[value] = static_cast<uint8_t>(shifted ^ shifted >> 8 ^ 0x63);
        boxes.inverse[boxes.forward[value]] = value;
    }
    return boxes;
}

constexpr SubstitutionBoxes kBoxes = MakeBoxes();

Block CopyOf(const unsigned char* block) {
    Block copy;
    std::memcpy(copy.data(), block, kBlockBytes);
    return copy;
}

// Rotates row r to the left by r * `columns`.
void RotateRows(unsigned char* state, unsigned columns) {
    const Block before = CopyOf(state);
    for (unsigned k = 0; k < kBlockBytes; ++k) {
        // With one column, byte 1 comes from byte 5 and byte 13 from 17 % 16 = 1. Row 0 stays as
        // it is.
        state[k] = before[(k + k % kWordBytes * columns * kWordBytes) % kBlockBytes];
    }
}

// The byte `rows` further down in the column of byte k.
uint8_t Below(const Block& state, unsigned k, unsigned rows) {
    // Wraps within the column: for k = 6 and 3 rows this is 4 + 9 % 4, or byte 5.
    return state[k - k % kWordBytes + (k + rows) % kWordBytes];
}

}  // namespace

// A wrong length is only logged and leaves the context untouched. The round keys take 11 * 16 =
// 176 bytes.
void TinyAes::Init(AesInfo* context, const unsigned char* key, unsigned int keyLength,
                   const unsigned char* iv, unsigned int ivLength) const {
    if (keyLength != kBlockBytes || ivLength != kBlockBytes) {
        LOGE("key length or iv length is error, %{public}u, %{public}u", keyLength, ivLength);
        return;
    }
    KeyExpansion(context->roundKey, key);
    std::memmove(context->iv, iv, kBlockBytes);
}

// A rest shorter than a block stays as it is, so the caller has to pad.
void TinyAes::EncryptBuffer(AesInfo* context, unsigned char* buffer, unsigned int length) const {
    for (; length >= kBlockBytes; length -= kBlockBytes, buffer += kBlockBytes) {
        XorWithIv(buffer, context->iv);
        Cipher(buffer, context->roundKey);
        std::memcpy(context->iv, buffer, kBlockBytes);
    }
}

void TinyAes::DecryptBuffer(AesInfo* context, unsigned char* buffer, unsigned int length) const {
    for (; length >= kBlockBytes; length -= kBlockBytes, buffer += kBlockBytes) {
        // Saved first, because InvCipher() overwrites the block, and the next block needs its
        // cipher text as the vector.
        const Block cipherText = CopyOf(buffer);
        InvCipher(buffer, context->roundKey);
        XorWithIv(buffer, context->iv);
        std::memcpy(context->iv, cipherText.data(), kBlockBytes);
    }
}

// Each word is the word one key earlier plus the word before it, which at the start of a key is
// first rotated, substituted and offset by the round constant.
void TinyAes::KeyExpansion(unsigned char* roundKeys, const unsigned char* key) const {
    std::memmove(roundKeys, key, kBlockBytes);
    uint8_t roundConstant = 1;
    // Doubling gives the constants 1, 2, 4 and so on to 0x80, then 0x1B and 0x36 for the last two
    // rounds.
    for (unsigned round = 1; round <= kRounds; ++round, roundConstant = TimesX(roundConstant)) {
        unsigned char* next = roundKeys + round * kBlockBytes;
        const Block last = CopyOf(next - kBlockBytes);
        for (unsigned k = 0; k < kWordBytes; ++k) {
            // Below() does the rotation: for k = 0 to 3 it reads bytes 13, 14, 15 and 12.
            next[k] = last[k] ^ kBoxes.forward[Below(last, kBlockBytes - kWordBytes + k, 1)] ^
                      (k == 0 ? roundConstant : 0);
        }
        for (unsigned k = kWordBytes; k < kBlockBytes; ++k) {
            // Uses bytes written earlier in this same round, so k has to run upwards.
            next[k] = last[k] ^ next[k - kWordBytes];
        }
    }
}

void TinyAes::Cipher(unsigned char* state, const unsigned char* roundKeys) const {
    AddRoundKey(0, state, roundKeys);
    for (unsigned round = 1; round <= kRounds; ++round) {
        SubBytes(state);
        ShiftRows(state);
        if (round < kRounds) {
            MixColumns(state);
        }
        AddRoundKey(round, state, roundKeys);
    }
}

// Undoes the steps of Cipher() from the last round back, so the round without column mixing comes
// first here.
void TinyAes::InvCipher(unsigned char* state, const unsigned char* roundKeys) const {
    for (unsigned round = kRounds; round >= 1; --round) {
        AddRoundKey(round, state, roundKeys);
        if (round < kRounds) {
            InvMixColumns(state);
        }
        InvShiftRows(state);
        InvSubBytes(state);
    }
    AddRoundKey(0, state, roundKeys);
}

void TinyAes::AddRoundKey(unsigned char round, unsigned char* state, const unsigned char* roundKeys) const {
    XorWithIv(state, roundKeys + round * kBlockBytes);
}

void TinyAes::SubBytes(unsigned char* state) const {
    for (unsigned k = 0; k < kBlockBytes; ++k) {
        state[k] = kBoxes.forward[state[k]];
    }
}

void TinyAes::InvSubBytes(unsigned char* state) const {
    for (unsigned k = 0; k < kBlockBytes; ++k) {
        state[k] = kBoxes.inverse[state[k]];
    }
}

void TinyAes::ShiftRows(unsigned char* state) const {
    RotateRows(state, 1);
}

void TinyAes::InvShiftRows(unsigned char* state) const {
    // Three columns more after the one of ShiftRows() make a full turn of four.
    RotateRows(state, 3);
}

void TinyAes::MixColumns(unsigned char* state) const {
    // Each new byte depends on all four old bytes of its column, so the old state has to be kept.
    const Block s = CopyOf(state);
    for (unsigned k = 0; k < kBlockBytes; ++k) {
        state[k] = Multiply(s[k], 2) ^ Multiply(Below(s, k, 1), 3) ^ Below(s, k, 2) ^ Below(s, k, 3);
    }
}

void TinyAes::InvMixColumns(unsigned char* state) const {
    const Block s = CopyOf(state);
    for (unsigned k = 0; k < kBlockBytes; ++k) {
        // These factors invert 2, 3, 1, 1. In both sets they add up to 1 by XOR, so a column of
        // four equal bytes stays unchanged.
        state[k] = Multiply(s[k], 14) ^ Multiply(Below(s, k, 1), 11) ^ Multiply(Below(s, k, 2), 13) ^
                   Multiply(Below(s, k, 3), 9);
    }
}

void TinyAes::XorWithIv(unsigned char* block, const unsigned char* iv) const {
    for (unsigned k = 0; k < kBlockBytes; ++k) {
        block[k] ^= iv[k];
    }
}

unsigned char TinyAes::Xtime(unsigned char value) const {
    return TimesX(value);
}

// Adds the doublings of `value` that the bits of `factor` select: 0x80 times 3 is 0x80 ^ 0x1B =
// 0x9B.
unsigned char TinyAes::Multiply(unsigned char value, unsigned char factor) const {
    unsigned char product = 0;
    for (; factor != 0; factor >>= 1, value = TimesX(value)) {
        product ^= (factor & 1) * value;
    }
    return product;
}

}  // namespace AudioEngine::Speech::Utils
