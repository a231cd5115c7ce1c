// Writers of text files: the base that names the file and its fields, and the flat file that
// opens it (an existing file becomes file + ".bak"), writes its byte-order mark and its text in
// the chosen encoding.
//
// Encodings, named ignoring case: "ANSI" (the "Ansi" code page), "UTF-8", "UTF-8 + BOM"
// (EF BB BF), "Unicode" (UTF-16 LE with FF FE), "Unicode Big Endian" (UTF-16 BE with FE FF); an
// empty name means "Unicode". Any other name is refused. A file name may hold "#yyyy#", "#mm#", "#dd#", "#hh#", "#mi#" and "#ss#"
// (any letter case), replaced by the date and time when the name is set.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "dataaccess/UFieldTypes.h"
#include "destination/UTableWriter.h"
#include "platform/UFileUtil.h"

namespace dalvera {

enum class TFileEncoding : std::uint8_t { Ansi, Utf8, Utf8Bom, Utf16LE, Utf16BE };

// The encoding of a name by the rules above; false for a name that is none of them.
bool FileEncodingOfName(const std::string& name, TFileEncoding& encoding);
// The known names, for messages: "ANSI, UTF-8, UTF-8 + BOM, Unicode, Unicode Big Endian".
std::string FileEncodingNames();

class TFileWriter : public TTableWriter {
public:
    void SetFileName(const std::string& name);
    const std::string& FileName() const { return FFileName; }
    // Raises EConvertError for a name that is no known encoding.
    void SetEncoding(const std::string& name);
    const std::string& Encoding() const { return FEncoding; }

    std::vector<std::string> FieldNames() const override { return FFieldNames; }
    std::string WriterDesc() const override { return "To File: " + FFileName; }
    void InitBySourceTableStruct(const TTableStruct& tableStruct) override;
    void SetTableStruct(TDBTableStruct*) override {}
    void SetOutputFile(const std::string& fileName, const std::string& encodingName) override {
        SetFileName(fileName);
        SetEncoding(encodingName);
    }

    // The name with its date placeholders replaced by the given local time.
    static std::string ExpandFileName(const std::string& name, const std::tm& now);

protected:
    std::string FFileNameTemplate;
    std::string FFileName;
    std::string FEncoding = "UTF-8";
    TFileEncoding FFileEncoding = TFileEncoding::Utf8;
    std::string FSourceTableName;
    std::vector<std::string> FFieldNames;
    std::vector<std::string> FSourceFieldNames;
    std::map<std::string, TFieldType> FFieldTypes;
};

class TFlatFileWriter : public TFileWriter {
public:
    ~TFlatFileWriter() override;
    void AfterWork() override { CloseFile(); }

protected:
    // Creates missing folders, moves an existing file to ".bak", creates the file and writes the
    // byte-order mark. Raises EInOutError.
    void OpenFile();
    void CloseFile();
    // Writes UTF-8 text in the file's encoding. Raises EInOutError.
    void WriteText(const std::string& text);
    // Writes the bytes as they are. Raises EInOutError.
    void WriteBytes(const std::string& bytes);

private:
    TUniqueFd FFile;
};

}  // namespace dalvera
