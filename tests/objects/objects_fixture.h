// Shared helpers of the object-model tests: a log target that records what the
// objects report, a temporary folder, and small node builders.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "platform/xml_node.h"

// Records every logged message with its level and operation name while alive.
class CaptureLog : public wxLog
{
public:
    struct Entry
    {
        wxLogLevel level;
        wxString text;
        wxString operation;
    };

    CaptureLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~CaptureLog() override { wxLog::SetActiveTarget(m_previous); }

    bool Has(const wxString& text) const
    {
        for (const Entry& e : entries)
            if (e.text == text)
                return true;
        return false;
    }
    std::vector<wxString> Texts() const
    {
        std::vector<wxString> out;
        for (const Entry& e : entries)
            out.push_back(e.text);
        return out;
    }

    std::vector<Entry> entries;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override
    {
        entries.push_back({level, msg, info.func ? wxString(info.func) : wxString()});
    }

private:
    wxLog* m_previous;
};

// A fresh folder under the system's temporary folder, removed with its files.
class TempFolder
{
public:
    TempFolder()
    {
        char templ[] = "/tmp/dravix_objects_XXXXXX";
        const char* made = mkdtemp(templ);
        m_path = made ? wxString(made) : wxString();
    }
    ~TempFolder()
    {
        if (!m_path.empty())
            wxFileName::Rmdir(m_path, wxPATH_RMDIR_RECURSIVE);
    }
    const wxString& Path() const { return m_path; }
    wxString File(const wxString& name) const { return m_path + "/" + name; }
    wxString SubFolder(const wxString& name) const
    {
        const wxString p = File(name);
        wxFileName::Mkdir(p, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        return p;
    }

private:
    wxString m_path;
};

// A node with the given attributes (name, value pairs).
inline XmlNode MakeNode(const char* name,
                        const std::vector<std::pair<std::string, std::string>>& attributes)
{
    XmlNode node = XmlNode::CreateRoot(name);
    for (const auto& a : attributes)
        node.AddAttribute(a.first, a.second);
    return node;
}

// The unit cube [0, 1]^3 as the VERTICES / FACES texts of a SOLID node (quads, outward).
inline const char* CubeVertexText()
{
    return "\n0 0 0 \n1 0 0 \n1 1 0 \n0 1 0 \n0 0 1 \n1 0 1 \n1 1 1 \n0 1 1 \n";
}
inline const char* CubeFaceText()
{
    return "\n4 0 3 2 1 \n4 4 5 6 7 \n4 0 1 5 4 \n4 1 2 6 5 \n4 2 3 7 6 \n4 3 0 4 7 \n";
}
