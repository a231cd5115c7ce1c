/*
 * Checks EncryptPassword and DecryptPassword: every sample password round-trips, the cipher text
 * is hex whose length is a multiple of 16, and lowercase hex decodes too. It also checks that
 * malformed hex and a password ending in NUL raise EDalveraError with fixed messages.
 * TLogonSection is then checked to save the enciphered password and load it back, with section
 * names matched regardless of case.
 */
#include <gtest/gtest.h>

#include "model/UPasswordCipher.h"
#include "platform/UExceptions.h"

using namespace dalvera;

TEST(PasswordCipher, RoundTripsAndRejectsDamage) {
    // The samples include the empty string, one longer than a block and non-ASCII UTF-8.
    for (const std::string password : {"", "a", "secret", "exactly8", "longer than one block", "p\xC3\xA4ss \xD0\x9F"}) {
        const std::string cipher = EncryptPassword(password);
        EXPECT_EQ(cipher.size() % 16, 0u) << password;
        EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos) << cipher;
        if (!password.empty()) {
            // The empty password is skipped, because find("") always returns 0.
            EXPECT_EQ(cipher.find(password), std::string::npos);
        }
        EXPECT_EQ(DecryptPassword(cipher), password);
        // The same cipher text in lowercase must decode to the same password.
        std::string lower = cipher;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(DecryptPassword(lower), password);
    }
    EXPECT_NE(EncryptPassword("a"), EncryptPassword("b"));
    // Non-hex characters and an odd digit count ("123") all raise the same message.
    for (const char* bad : {"ZZ", "0G12345678901234", "123"}) {
        try {
            DecryptPassword(bad);
            FAIL() << bad;
        } catch (const EDalveraError& e) {
            EXPECT_STREQ(e.what(), "Error: not a Hex String");
        }
    }
    try {
        // The string is built with an explicit length of 3, so its last byte is a NUL.
        EncryptPassword(std::string("ab\0", 3));
        FAIL() << "no exception";
    } catch (const EDalveraError& e) {
        EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
    }
}

#include "model/ULogonSection.h"

TEST(LogonSection, RoundTripWithEncipheredPassword) {
    TLogonSection logon;
    logon.SavePassword = true;
    logon.Password = "s3cret";
    logon.UseUnicode = true;
    logon.Username = "sa";
    logon.Database = "/data/dbf";
    logon.DBFFormat = "dfFoxPro2";
    TIniFile file;
    logon.Save(file, "TargetDB");
    // Saved under "TargetDB" but read back as "targetdb", and loaded below as "TARGETDB"; DBType
    // is written as "DBF" although it was never set.
    EXPECT_EQ(file.ReadString("targetdb", "Password"), EncryptPassword("s3cret"));
    EXPECT_EQ(file.ReadString("targetdb", "DBType"), "DBF");

    TLogonSection back;
    back.Load(file, "TARGETDB");
    EXPECT_TRUE(back.SavePassword);
    EXPECT_TRUE(back.PasswordEncrypted);
    EXPECT_EQ(back.Password, "s3cret");
    EXPECT_TRUE(back.UseUnicode);
    EXPECT_EQ(back.Username, "sa");
    EXPECT_EQ(back.Database, "/data/dbf");
    EXPECT_EQ(back.DBFFormat, "dfFoxPro2");

    // A plain password and the defaults.
    TIniFile plain;
    // A password stored unenciphered is loaded as it stands; absent keys fall back to dfdBaseVII
    // and no Unicode.
    plain.SetText("[TargetDB]\nPassword=open\n");
    TLogonSection p;
    p.Load(plain, "TargetDB");
    EXPECT_EQ(p.Password, "open");
    EXPECT_EQ(p.DBFFormat, "dfdBaseVII");
    EXPECT_FALSE(p.UseUnicode);
}
