// The activity log: a plain-text journal with one file per day in the user folder
// ("<folder>/at_log<YYYY-MM-DD>.txt"), one line per entry: the local date and time,
// a TAB and the message. Each entry opens, appends and closes the file; a file that
// cannot be written loses its entry silently. No lock: entries written at once from
// two threads may interleave.
#pragma once

#include <string>

// The folder for all later entries (8-bit text), set once by the main window.
void SetActivityLogFolder(const std::string& folder);
// Appends one entry to the file of the current day.
void WriteActivityLog(const std::string& message);
// The current local time by selector: "now" gives "%Y-%m-%d %X", "date" gives
// "%Y-%m-%d", anything else an empty text.
std::string GetDateTimeText(const std::string& selector);
