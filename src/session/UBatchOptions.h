// A batch file runs a saved session unattended: a shell script of one command line that starts
// this program with the session and a log file. Because nobody is there to log on, making the
// script also stores the destination logon in the session file's "TargetDB" section (and the
// source logon in "SourceDB" when the program has one), the password enciphered.
//
// The script is `<name>.sh`, mode 0755, UTF-8 with LF line ends:
//     #!/bin/sh
//     "<program>"  session="<session file>" logfile="<log file>"
// Every value sits in double quotes with `\`, `$`, backquote and `"` escaped, so that a path with
// blanks, quotes or dollars reaches the program as one argument, unchanged. (The program itself
// drops double quotes from its arguments, so names holding one are refused by Validate.)
#pragma once

#include <string>

namespace dalvera {

class TDBLogonOption;

class TBatchOptions {
public:
    virtual ~TBatchOptions() = default;

    std::string ParamName = "session";  // "task" when the creator makes task files
    std::string SessionFile;
    std::string LogFile;
    std::string BatchFile;
    std::string ErrorText;  // the last validation message

    // "Session File", or "Task File" for task files.
    std::string SessionLabel() const;
    // Log and batch file proposed from the session file: its extension (of the name only, never
    // of a folder) changed to ".log" and ".sh".
    void ProposeNames();
    // The checks in order: "Please enter sessoin file name.", "Please enter log file name.",
    // "Please enter batch file name.", then a session or log name with a double quote in it
    // (the command line drops those); the first failure is kept in ErrorText.
    virtual bool Validate();

    // The one command line that starts program (its full path) with the session and the log.
    std::string CommandLine(const std::string& program) const;
    // "#!/bin/sh", the command line, each followed by LF.
    std::string ScriptText(const std::string& program) const;
    // Writes the script to BatchFile with mode 0755, replacing an existing file atomically.
    // Raises EInOutError.
    void WriteScript(const std::string& program) const;
};

// Adds the logons the unattended run needs. The options are not owned; the source is absent in
// this program.
class TLogonBatchOptions : public TBatchOptions {
public:
    TDBLogonOption* SourceLogon = nullptr;
    TDBLogonOption* DestLogon = nullptr;

    // The logon options' own checks (source, then destination), then TBatchOptions::Validate.
    bool Validate() override;
    // The destination as the window shows it: kind + " (Target DB)" and its logon parameters with
    // the password as six asterisks. Empty without a destination.
    std::string DestText() const;
    std::string SourceText() const;
    // What the session file's "TargetDB" section names when that is another database than the
    // destination's (folder, format or user); empty when the section is missing or the same.
    // Raises EInOutError when the session file cannot be read.
    std::string StoredLogonConflict() const;
    // Writes "SourceDB" / "TargetDB" into the session file, keeping everything else in it.
    void StoreLogon() const;
};

// The value in double quotes for sh, with \ $ ` " escaped.
std::string ShellDoubleQuoted(const std::string& value);

}  // namespace dalvera
