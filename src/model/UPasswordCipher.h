// The cipher of passwords stored in session files and in the settings store.
//
// Key: MD5 of the first N bytes of the UTF-16 LE form of a built-in five-digit pass phrase (N =
// its length in characters), as 32 upper-case hexadecimal digits, of which the first 8 characters
// are the DES key. Enciphering pads the password's UTF-8 bytes with NUL bytes to a multiple of 8,
// enciphers each 8-byte block with DES in ECB mode and writes every byte as two upper-case
// hexadecimal digits. Deciphering reverses this and drops the trailing NUL bytes.
#pragma once

#include <string>

namespace dalvera {

// Raises "Error: the last char is NULL char." for a password that ends in a NUL character.
std::string EncryptPassword(const std::string& password);
// Raises "Error: not a Hex String" for a value that is not pairs of hexadecimal digits.
std::string DecryptPassword(const std::string& cipherText);

}  // namespace dalvera
