// The bad file of one conversion item: the rows that failed conversion or writing, beside the
// source, in a form that loads again with the same session once the rows are mended.
//
// Layout: a reader that has the source text of its records (a text file) gets its rows back as
// the source holds them, in the source's encoding and with its byte-order mark; the file starts
// with the lines before the first record (the header record among them). A reader that only has
// values gets a comma-separated UTF-8 file with a byte-order mark: the column names (when the
// source has a header) and each row's raw values, each in double quotes (double quotes doubled,
// CR turned into a blank, LF removed). Lines end in CR LF. A file that cannot be created beside
// the source goes to the folder "Dalvera" in the user's documents folder. The bad file never fails
// the conversion: its own errors are logged at debug level only. An item without bad rows leaves
// no bad file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/UDataReader.h"
#include "platform/UFileUtil.h"
#include "platform/UTextEncoding.h"

namespace dalvera {

class TBadFileCreator {
public:
    std::string FileName;
    bool HasRows = false;
    bool IsOpen = false;
    int ColumnCount = 0;

    // Takes the item's open reader: the bad file's name, head, encoding and columns come from it.
    void InitByReader(TDataReader& reader);
    void ResetRows() { HasRows = false; }
    // Creates the file (an existing one becomes FileName + ".bak"); does nothing when open.
    void StartCreate();
    // Adds the reader's current row.
    void WriteRow();
    // The reader's current row as WriteRow writes it (without the line end), into text, whose
    // storage the caller reuses: a row whose failure shows only later is kept this way.
    void RowText(std::string& text) const;
    // Adds a row kept by RowText.
    void WriteRowText(std::string_view text);
    void Close();
    // Removes the file when no row was written for this item.
    void DeleteIfEmpty();
    void Finish() {
        Close();
        DeleteIfEmpty();
    }

private:
    // Writes UTF-8 text in the file's encoding.
    void WriteText(std::string_view text);
    void WriteBytes(std::string_view bytes);
    // The values, each in double quotes, separated by commas, into line.
    static void QuotedLine(const std::vector<std::string>& values, std::string& line);

    TDataReader* FReader = nullptr;  // not owned
    bool FSourceText = false;        // rows are written as the source holds them
    TSourceTextForm FForm;
    TTextDecoding FDecoding = TTextDecoding::Utf8;
    std::string FRow;    // the row being written
    std::string FBytes;  // the row in the file's encoding
    TUniqueFd FFile;
};

}  // namespace dalvera
