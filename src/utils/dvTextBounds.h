// Bounds on texts that wait for the GUI thread: the world's messages, the
// message queue, the log lines of a script's check or stage. Each entry costs the
// GUI thread work of its own (an append, a log record, a line in a dialog), so
// these lists are bounded in entries as well as in characters. What does not fit
// is dropped and counted, and the count is said once, when the list is taken.
#pragma once

#include <cstddef>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

// What one batch (a script's check or stage, a drain of the message queue) hands
// to the toolkit's log, whose error dialog lists every record: the rest is cut,
// with one record saying how many more there were.
constexpr std::size_t kMaxLogRecordsPerBatch = 50;
// The world's messages waiting for the message view.
constexpr std::size_t kMaxWaitingMessages = 1000;
constexpr std::size_t kMaxWaitingMessageChars = 1u << 20;

// Counts what a bounded list holds and what it dropped.
class dvTextBudget
{
public:
    dvTextBudget(std::size_t maxEntries, std::size_t maxChars) : m_maxEntries(maxEntries), m_maxChars(maxChars) {}

    // How many of `length` more characters may be kept: all, the part that still
    // fits, or none (the text is dropped). A text that joins the last entry
    // (`newEntry` false) takes no entry.
    std::size_t Admit(std::size_t length, bool newEntry = true);

    struct Dropped
    {
        std::size_t entries = 0;
        std::size_t chars = 0;
    };
    // Whether a new entry of `length` characters would be kept whole.
    bool Fits(std::size_t length) const { return m_entries < m_maxEntries && m_chars + length <= m_maxChars; }
    // An entry of `length` characters kept before is dropped to make room.
    void Evict(std::size_t length);
    // The list was emptied: what it dropped since the last reset (then zero).
    Dropped Reset();
    std::size_t Entries() const { return m_entries; }

private:
    std::size_t m_maxEntries, m_maxChars;
    std::size_t m_entries = 0, m_chars = 0;
    Dropped m_dropped;
};

// The record that stands for `more` records cut from a batch ("… and N more").
wxString MoreRecordsNote(std::size_t more);

// A bounded list of texts; taken, it ends with one text saying how many were
// dropped. The note's format has one %zu (the count), translated when used; none
// means MoreRecordsNote.
class dvWaitingTexts
{
public:
    explicit dvWaitingTexts(std::size_t maxEntries = kMaxWaitingMessages,
                            std::size_t maxChars = kMaxWaitingMessageChars,
                            const char* dropNote = "[%zu more messages dropped: the message view had not taken "
                                                   "the earlier ones yet]\n");

    // False when the text was dropped (a text that fits only in part is cut). A
    // text that `displaces` makes room first by dropping the oldest texts that
    // did not (an error is never lost for warnings).
    bool Add(const wxString& text, bool displaces = false);
    void Clear();
    // Appends the texts to `out`, then the note when some were dropped; empties
    // the list. Returns how many texts were appended.
    std::size_t Take(wxArrayString& out);
    std::size_t Count() const { return m_texts.size(); }

private:
    wxArrayString m_texts;
    std::vector<bool> m_displacing;  // per text: it was added to displace others
    dvTextBudget m_budget;
    const char* m_dropNote;
};
