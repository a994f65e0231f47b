// The activity log: one file per day, one line per entry, texts written unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <wx/filename.h>

#include "utils/dvActivityLog.h"

// Entries go through WriteActivityLog into a real folder and are read back from the day's file,
// whose name is built from the same date text the log uses. The target folder is a setting shared
// by the whole program, so a test that writes sets it first.
TEST(ActivityLog, EntriesOfADayShareOneFile)
{
    char pattern[] = "/tmp/dravix-activity-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    SetActivityLogFolder(folder);
    const std::string date = GetDateTimeText("date");
    WriteActivityLog("first");
    WriteActivityLog("with\ttab\nand line");
    // The date is read on both sides of the writes; if the two agree, both entries belong to the
    // file of that day.
    const std::string day = GetDateTimeText("date");
    if (day != date)
        GTEST_SKIP() << "midnight passed during the test";

    std::ifstream in(folder + "/at_log" + date + ".txt");
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    // The tab before and the line end after the text show that nothing was added to it.
    const size_t first = text.find("\tfirst\n");
    const size_t second = text.find("\twith\ttab\nand line\n");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_EQ(text.compare(0, date.size(), date), 0) << "each entry starts with its date";
    wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
}

TEST(ActivityLog, DateTimeTextBySelector)
{
    const std::string date = GetDateTimeText("date");
    // Stops here on a wrong length, since the checks below index into the text.
    ASSERT_EQ(date.size(), 10u);
    EXPECT_EQ(date[4], '-');
    EXPECT_EQ(date[7], '-');
    const std::string now = GetDateTimeText("now");
    EXPECT_EQ(now.substr(0, 10).size(), 10u);
    // The date fills positions 0 to 9 and the blank is at 10, so a size above 11 means that some
    // time text follows.
    EXPECT_EQ(now[10], ' ');
    EXPECT_GT(now.size(), 11u);
    // A selector other than the known ones gives an empty text.
    EXPECT_EQ(GetDateTimeText("time"), "");
    EXPECT_EQ(GetDateTimeText(""), "");
}

TEST(ActivityLog, AFolderThatCannotBeWrittenLosesTheEntryQuietly)
{
    SetActivityLogFolder("/nonexistent-dravix-folder");
    WriteActivityLog("lost");
    // The folder must not be created as a side effect of the failed write.
    EXPECT_FALSE(wxFileName::DirExists("/nonexistent-dravix-folder"));
}
