#include "session/UOutputFileCheck.h"

#include "platform/UFileUtil.h"
#include "platform/UStrUtil.h"
#include "session/UConvertSession.h"
#include "textsource/UTxtReader.h"

namespace dalvera {

void TOutputFileCheck::AddDataFile(const std::string& path, const std::string& description) {
    if (Trim(path).empty()) return;
    FDataFiles.push_back({path, description});
    // A name the database would find in another letter case: the existing file under that name
    // also counts, so that a link to it is caught by its inode.
    for (const std::string& existing : FilesNamedIgnoringCase(path))
        if (existing != path) FDataFiles.push_back({existing, description});
}

void TOutputFileCheck::CheckOutput(const std::string& path, const std::string& role, bool isLogFile) const {
    if (Trim(path).empty()) return;
    for (const TDataFile& data : FDataFiles)
        if (SameFileIgnoringCase(path, data.Path))
            throw EOutputFileConflict("The " + role + " " + path + " is " + data.Description + " (" + data.Path +
                                          "); nothing was written.",
                                      isLogFile);
}

void CheckSessionOutputFiles(TConvertSession& session, const std::string& logFileName) {
    TOutputFileCheck check;
    const std::vector<std::string> sources = session.SourceSet().SourceFiles();
    for (const std::string& source : sources) check.AddDataFile(source, "the source file");
    const TDestOptions& dest = session.DestSet().DestOptions();
    for (const std::string& file : dest.DataFiles())
        check.AddDataFile(file, "a file of the table " + dest.DestName());

    check.CheckOutput(logFileName, "log file", true);
    check.CheckOutput(session.Misc().LogFile, "log file", true);
    for (const std::string& source : sources) check.CheckOutput(BadFileNameOf(source), "bad file", false);
    check.CheckOutput(dest.OutputFile(), "SQL file", false);
}

}  // namespace dalvera
