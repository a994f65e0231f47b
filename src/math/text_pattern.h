// A translated text pattern put together without a formatting pass, for the texts
// made once per object of a model (frame names as a model is read, list labels):
// the formatter's buffer costs far more than such a text. A pattern is plain when
// it holds exactly the given specifiers in that order and no other '%'; otherwise
// its caller formats it as before.
#pragma once

#include <initializer_list>
#include <vector>

#include <wx/string.h>

class TextPattern
{
public:
    TextPattern(const wxString& pattern, std::initializer_list<const char*> specifiers) : m_pattern(pattern)
    {
        size_t from = 0;
        for (const char* specifier : specifiers)
        {
            const size_t at = pattern.find('%', from);
            if (at == wxString::npos || pattern.compare(at, 2, specifier) != 0)
            {
                m_pieces.clear();
                return;
            }
            m_pieces.push_back(pattern.substr(from, at - from));
            from = at + 2;
        }
        if (pattern.find('%', from) != wxString::npos)
        {
            m_pieces.clear();
            return;
        }
        m_pieces.push_back(pattern.substr(from));
    }

    bool Plain() const { return !m_pieces.empty(); }
    const wxString& Pattern() const { return m_pattern; }

    // The pattern with the texts in its specifiers' places, one text each (plain only).
    template <class... Texts> wxString Fill(const Texts&... texts) const
    {
        wxString out = m_pieces[0];
        size_t next = 1;
        ((out.Append(texts), out.Append(m_pieces[next++])), ...);
        return out;
    }

private:
    wxString m_pattern;
    std::vector<wxString> m_pieces; // the texts between the specifiers; empty: not plain
};
