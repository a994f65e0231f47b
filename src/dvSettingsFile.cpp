#include "dvSettingsFile.h"

#include <atomic>
#include <memory>

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "platform/file_limits.h"
#include "platform/safe_file_wx.h"

namespace
{
void (*g_report)(const wxString&, const wxString&) = nullptr;
// A full disk fails every write: said once, again only after one succeeded.
std::atomic<bool> g_failing{false};

// A file past the bound is neither parsed nor written over: the caller sets it aside
// first (SetAsideOversizedSettings); one that could not be moved stays as it is.
bool WithinBound(const wxString& path)
{
    return !wxFileName::FileExists(path) ||
           wxFileName::GetSize(path) <= wxULongLong(file_limits::kSettingsBytes);
}

std::string FileBytes(const wxString& path)
{
    std::string bytes;
    if (!wxFileName::FileExists(path) || !WithinBound(path))
        return bytes;
    wxLogNull quiet;
    wxFFile file(path, "rb");
    const wxFileOffset length = file.IsOpened() ? file.Length() : -1;
    if (length <= 0)
        return bytes;
    bytes.resize(static_cast<size_t>(length));
    if (file.Read(&bytes[0], bytes.size()) != bytes.size())
        bytes.clear();
    return bytes;
}

} // namespace

dvSettingsFile::dvSettingsFile(const wxString& path)
    : dvSettingsFile(WithinBound(path) ? path : wxString(), FileBytes(path))
{
}

// wxFileConfig reads its text from a stream (it lives for the constructor only).
dvSettingsFile::dvSettingsFile(const wxString& path, const std::string& bytes)
    : wxFileConfig(*std::make_unique<wxMemoryInputStream>(bytes.data(), bytes.size()), wxConvAuto()),
      m_path(path), m_written(bytes)
{
}

dvSettingsFile::~dvSettingsFile()
{
    if (!Flush() && g_report && !g_failing.exchange(true))
        g_report(m_path, m_error);
}

bool dvSettingsFile::Flush(bool)
{
    m_error.clear();
    if (m_path.empty())
        return true;
    wxMemoryOutputStream out;
    if (!Save(out, wxConvAuto()))
    {
        m_error = _("the settings could not be put into words");
        return false;
    }
    const wxStreamBuffer* buffer = out.GetOutputStreamBuffer();
    const std::string text(static_cast<const char*>(buffer->GetBufferStart()), static_cast<size_t>(out.GetLength()));
    if (text == m_written)
        return true;
    if (!safe_file::WriteFileWx(m_path, text.data(), text.size(), &m_error))
        return false;
    m_written = text;
    g_failing.store(false);
    return true;
}

void dvSettingsFile::SetFailureReporter(void (*report)(const wxString& path, const wxString& why))
{
    g_report = report;
}
