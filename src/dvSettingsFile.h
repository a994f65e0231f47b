// A settings file (wxFileConfig's text format) written as every other file of the
// program is: through safe_file, so that a full disk or a failed close leaves the
// old settings whole. wxFileConfig's own writing (a temporary file whose close it
// does not check) is never used: the configuration is built from the file's bytes
// and holds no file name of its own.
#pragma once

#include <string>

#include <wx/fileconf.h>
#include <wx/string.h>

class dvSettingsFile : public wxFileConfig
{
public:
    // Reads `path` when it exists (an unreadable file reads as empty settings).
    explicit dvSettingsFile(const wxString& path);
    // Writes what changed; a failure is reported as Flush reports it.
    ~dvSettingsFile() override;

    // Writes the settings when they differ from the file's last known content.
    // False when the write failed; the file then holds what it held before.
    bool Flush(bool currentOnly = false) override;

    const wxString& GetFilePath() const { return m_path; }
    // Why the last Flush failed, in words; empty after one that wrote or had nothing to write.
    const wxString& GetError() const { return m_error; }

    // Called with the path and the reason when a flush fails while the settings
    // are written without anyone asking (at destruction). Once per run of failures.
    static void SetFailureReporter(void (*report)(const wxString& path, const wxString& why));

private:
    dvSettingsFile(const wxString& path, const std::string& bytes);

    wxString m_path;
    std::string m_written;  // the content the file holds, as last read or written
    wxString m_error;
};
