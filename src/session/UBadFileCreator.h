// The bad file of one conversion item: the rows that failed conversion or writing, as a
// comma-separated UTF-8 file (with byte-order mark) beside the source.
//
// Layout: EF BB BF; when the source has a header, the column names each in double quotes,
// separated by commas; then one line per failed row with its raw source values quoted the same
// way (double quotes doubled, CR turned into a blank, LF removed), or for a row that the reader
// could not split into columns its source text as it stands; a failed batch adds its values
// lists as they come. Lines end in CR LF. A file that cannot be created beside the source goes to
// the folder "Dalvera" in the user's documents folder. The bad file never fails the conversion:
// its own errors are logged at debug level only. An item without bad rows leaves no bad file.
#pragma once

#include <string>
#include <vector>

#include "platform/UFileUtil.h"
#include "session/UDataReader.h"

namespace dalvera {

class TBadFileCreator {
public:
    std::string FileName;
    bool HasRows = false;
    bool IsOpen = false;
    int ColumnCount = 0;

    // Takes the item's open reader: the bad file's name, header and columns come from it.
    void InitByReader(TDataReader& reader);
    void ResetRows() { HasRows = false; }
    // Creates the file (an existing one becomes FileName + ".bak"); does nothing when open.
    void StartCreate();
    // Adds the reader's current row: its source text when the reader could not split it,
    // otherwise its values.
    void WriteRow();
    // Adds text (which starts with CR LF) at the end of the file.
    void AppendText(const std::string& text);
    void Close();
    // Removes the file when no row was written for this item.
    void DeleteIfEmpty();
    void Finish() {
        Close();
        DeleteIfEmpty();
    }

private:
    void WriteText(const std::string& text);
    static std::string QuotedLine(const std::vector<std::string>& values);

    TDataReader* FReader = nullptr;  // not owned
    bool FWriteHeader = false;
    std::vector<std::string> FFieldNames;
    TUniqueFd FFile;
};

}  // namespace dalvera
