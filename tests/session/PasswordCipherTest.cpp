#include <gtest/gtest.h>

#include "app/UExceptions.h"
#include "session/UPasswordCipher.h"

using namespace dalvera;

TEST(PasswordCipher, RoundTripsAndRejectsDamage) {
    for (const std::string password : {"", "a", "secret", "exactly8", "longer than one block", "p\xC3\xA4ss \xD0\x9F"}) {
        const std::string cipher = EncryptPassword(password);
        EXPECT_EQ(cipher.size() % 16, 0u) << password;
        EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos) << cipher;
        if (!password.empty()) {
            EXPECT_EQ(cipher.find(password), std::string::npos);
        }
        EXPECT_EQ(DecryptPassword(cipher), password);
        std::string lower = cipher;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(DecryptPassword(lower), password);
    }
    EXPECT_NE(EncryptPassword("a"), EncryptPassword("b"));
    for (const char* bad : {"ZZ", "0G12345678901234", "123"}) {
        try {
            DecryptPassword(bad);
            FAIL() << bad;
        } catch (const EDalveraError& e) {
            EXPECT_STREQ(e.what(), "Error: not a Hex String");
        }
    }
    try {
        EncryptPassword(std::string("ab\0", 3));
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
    }
}
