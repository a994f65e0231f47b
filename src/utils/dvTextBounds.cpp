/*
 * Keeps a list of texts within a limit of entries and a limit of characters. dvWaitingTexts asks
 * its dvTextBudget before it stores a text, and the budget counts what it refuses, cuts or evicts.
 * The text array and the flag vector change together, so one index means the same text in both.
 * Emptying the list also resets the budget, whose drop counts become the closing note in Take.
 */
#include "utils/dvTextBounds.h"

#include <algorithm>

#include <wx/intl.h>

std::size_t dvTextBudget::Admit(std::size_t length, bool newEntry)
{
    if (newEntry && m_entries >= m_maxEntries)
    {
        ++m_dropped.entries;
        m_dropped.chars += length;
        return 0;
    }
    const std::size_t room = m_chars < m_maxChars ? m_maxChars - m_chars : 0;
    const std::size_t kept = std::min(room, length);
    m_dropped.chars += length - kept;
    // With 10 characters of room a text of 25 keeps 10 and adds 15 to the dropped characters; only
    // a text that keeps nothing counts as a dropped entry.
    if (kept == 0 && length > 0)
    {
        if (newEntry)
            ++m_dropped.entries;
        return 0;
    }
    m_chars += kept;
    if (newEntry)
        ++m_entries;
    return kept;
}

void dvTextBudget::Evict(std::size_t length)
{
    --m_entries;
    m_chars -= std::min(m_chars, length);
    ++m_dropped.entries;
    m_dropped.chars += length;
}

dvTextBudget::Dropped dvTextBudget::Reset()
{
    const Dropped dropped = m_dropped;
    m_dropped = Dropped();
    m_entries = 0;
    m_chars = 0;
    return dropped;
}

// The ellipsis is not in the translated text: a narrow literal is read in the
// locale's encoding, which need not be UTF-8.
wxString MoreRecordsNote(std::size_t more) { return wxString(L"\u2026") + wxString::Format(_(" and %zu more"), more); }

dvWaitingTexts::dvWaitingTexts(std::size_t maxEntries, std::size_t maxChars, const char* dropNote)
    : m_budget(maxEntries, maxChars), m_dropNote(dropNote)
{
}

bool dvWaitingTexts::Add(const wxString& text, bool displaces)
{
    // The index moves only past displacing texts, because a removal slides the next text into the
    // same place. The loop ends once the text fits or no removable text is left.
    if (displaces)
        for (std::size_t i = 0; i < m_texts.size() && !m_budget.Fits(text.length());)
        {
            if (m_displacing[i])
            {
                ++i;
                continue;
            }
            m_budget.Evict(m_texts[i].length());
            m_texts.RemoveAt(i);
            m_displacing.erase(m_displacing.begin() + static_cast<std::ptrdiff_t>(i));
        }
    const std::size_t kept = m_budget.Admit(text.length());
    if (kept == 0 && !text.empty())
        return false;
    m_texts.Add(kept == text.length() ? text : text.Left(kept));
    m_displacing.push_back(displaces);
    return true;
}

void dvWaitingTexts::Clear()
{
    m_texts.Clear();
    m_displacing.clear();
    // The drop counts go as well, so a later Take says nothing of texts lost before this call.
    m_budget.Reset();
}

std::size_t dvWaitingTexts::Take(wxArrayString& out)
{
    std::size_t n = m_texts.size();
    for (const wxString& text : m_texts)
        out.Add(text);
    m_texts.Clear();
    m_displacing.clear();
    const dvTextBudget::Dropped dropped = m_budget.Reset();
    if (dropped.entries > 0)
    {
        out.Add(m_dropNote ? wxString::Format(wxGetTranslation(m_dropNote), dropped.entries)
                           : MoreRecordsNote(dropped.entries));
        ++n;
    }
    return n;
}
