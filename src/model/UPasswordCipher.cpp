#include "model/UPasswordCipher.h"

#include <nettle/des.h>
#include <nettle/md5.h>

#include "platform/UExceptions.h"

namespace dalvera {

namespace {

constexpr char kPassPhrase[] = "58317";

std::string Hex(const unsigned char* data, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

void SetKey(des_ctx& ctx) {
    // The first N bytes of the UTF-16 LE form of the N-character phrase.
    std::string utf16;
    for (const char* p = kPassPhrase; *p; ++p) {
        utf16 += *p;
        utf16 += '\0';
    }
    const size_t n = sizeof(kPassPhrase) - 1;
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, n, reinterpret_cast<const uint8_t*>(utf16.data()));
    unsigned char digest[MD5_DIGEST_SIZE];
    md5_digest(&md5, sizeof digest, digest);
    const std::string key = Hex(digest, sizeof digest).substr(0, 8);
    des_set_key(&ctx, reinterpret_cast<const uint8_t*>(key.data()));
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string EncryptPassword(const std::string& password) {
    if (!password.empty() && password.back() == '\0') throw EDalveraError("Error: the last char is NULL char.");
    std::string plain = password;
    plain.append((8 - plain.size() % 8) % 8, '\0');
    std::string cipher(plain.size(), '\0');
    des_ctx ctx;
    SetKey(ctx);
    des_encrypt(&ctx, plain.size(), reinterpret_cast<uint8_t*>(cipher.data()),
                reinterpret_cast<const uint8_t*>(plain.data()));
    return Hex(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size());
}

std::string DecryptPassword(const std::string& cipherText) {
    if (cipherText.size() % 2 != 0) throw EDalveraError("Error: not a Hex String");
    std::string cipher;
    for (size_t i = 0; i < cipherText.size(); i += 2) {
        const int hi = HexValue(cipherText[i]), lo = HexValue(cipherText[i + 1]);
        if (hi < 0 || lo < 0) throw EDalveraError("Error: not a Hex String");
        cipher += static_cast<char>(hi * 16 + lo);
    }
    // Whole blocks only; a trailing partial block cannot come from EncryptPassword.
    if (cipher.size() % 8 != 0) throw EDalveraError("Error: not a Hex String");
    std::string plain(cipher.size(), '\0');
    des_ctx ctx;
    SetKey(ctx);
    des_decrypt(&ctx, cipher.size(), reinterpret_cast<uint8_t*>(plain.data()),
                reinterpret_cast<const uint8_t*>(cipher.data()));
    while (!plain.empty() && plain.back() == '\0') plain.pop_back();
    return plain;
}

}  // namespace dalvera
