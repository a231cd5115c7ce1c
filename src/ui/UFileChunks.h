// A text file read a piece at a time for showing, so that a large file opens at once: the
// encoding comes from the byte-order mark, else from the look of the first bytes (UTF-16 without
// a mark, UTF-8 when the first 64 KiB are valid UTF-8, else the ANSI code page), and each piece
// ends after a line end when it holds one, so no character is cut between pieces. Plain C++.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

#include "platform/UTextEncoding.h"

namespace dalvera {

class TFileChunks {
public:
    // Raises EInOutError when the file cannot be opened.
    explicit TFileChunks(const std::string& path);

    TTextDecoding Decoding() const { return FDecoding; }
    bool AtEnd() const { return FAtEnd; }
    // About `bytes` more bytes of the file as UTF-8 text (the last piece: the rest). A piece of
    // UTF-8 that is not valid UTF-8 is shown through the ANSI code page.
    std::string Next(std::size_t bytes);

private:
    std::ifstream FIn;
    TTextDecoding FDecoding = TTextDecoding::Utf8;
    std::string FPending;  // bytes read and not yet shown
    bool FAtEnd = false;
};

}  // namespace dalvera
