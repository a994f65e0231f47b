// The engine registry: the fixed table, lookups and the two icons.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "engine/dvEngineRegistry.h"

// Five ids exist but only id 1 is a usable engine. The others are placeholders that still answer
// with a name, a version and a label.
TEST(EngineRegistry, TableOfIds)
{
    EXPECT_EQ(GetEngineCount(), 5);
    EXPECT_EQ(GetDefaultEngineId(), 1);
    for (int id = 0; id < GetEngineCount(); ++id)
    {
        // Adds the id to any failure message, since the same checks run for every id.
        SCOPED_TRACE(id);
        const bool ode = id == 1;
        EXPECT_EQ(IsEngineAvailable(id), ode);
        EXPECT_EQ(GetEngineName(id), ode ? "Open Dynamics Engine" : "???");
        EXPECT_EQ(GetEngineVersion(id), ode ? "0.16.2" : "0.0.0");
        EXPECT_EQ(GetEngineLabel(id), ode ? wxString("Open Dynamics Engine")
                                          : wxString::Format("Generic Motion library #%d", id));
    }
    // Outside the table nothing is named and nothing is available.
    for (int id : {-1, 5, 100})
    {
        EXPECT_FALSE(IsEngineAvailable(id));
        EXPECT_TRUE(GetEngineName(id).empty());
        EXPECT_EQ(GetEngineIconXpm(id), nullptr);
    }
}

// Names are compared whole and with case, and a miss gives -1.
TEST(EngineRegistry, FindEngineIdIsExactAndTakesTheFirst)
{
    EXPECT_EQ(FindEngineId("Open Dynamics Engine"), 1);
    // Ids 0, 2, 3 and 4 share this name, and the lowest one wins.
    EXPECT_EQ(FindEngineId("???"), 0);
    EXPECT_EQ(FindEngineId("open dynamics engine"), -1);
    EXPECT_EQ(FindEngineId(""), -1);
    // An index is not an id: position 0 leads to id 1, the available engine.
    EXPECT_EQ(GetEngineIdFromIndex(0), 1);
}

// Both pictures are well-formed 48x48 XPM with two characters per pixel, a
// transparent colour, and only pixels of declared colours.
TEST(EngineRegistry, IconsAreWellFormedXpm)
{
    const char* const* ode = GetEngineIconXpm(1);
    const char* const* red = GetEngineIconXpm(0);
    ASSERT_NE(ode, nullptr);
    ASSERT_NE(red, nullptr);
    EXPECT_NE(ode, red);
    // Placeholders share one picture, so the pointers themselves are equal.
    EXPECT_EQ(GetEngineIconXpm(3), red);
    for (const char* const* xpm : {ode, red})
    {
        int w = 0, h = 0, colours = 0, cpp = 0;
        // The first XPM string holds the width, height, number of colours and characters per
        // pixel. The colour lines follow, then the pixel rows.
        ASSERT_EQ(std::sscanf(xpm[0], "%d %d %d %d", &w, &h, &colours, &cpp), 4);
        EXPECT_EQ(w, 48);
        EXPECT_EQ(h, 48);
        EXPECT_EQ(cpp, 2);
        std::set<std::string> codes;
        bool transparent = false;
        for (int i = 1; i <= colours; ++i)
        {
            const std::string line = xpm[i];
            codes.insert(line.substr(0, 2));
            transparent = transparent || line.find("c None") != std::string::npos;
        }
        EXPECT_TRUE(transparent);
        // The set drops repeats, so equal sizes prove that no two colours use the same code.
        EXPECT_EQ(static_cast<int>(codes.size()), colours);
        for (int row = 0; row < h; ++row)
        {
            const std::string line = xpm[1 + colours + row];
            // Each row must be 2 * 48 = 96 characters. This stops the test before the loop below
            // cuts pixels from a short row.
            ASSERT_EQ(static_cast<int>(line.size()), 2 * w);
            for (int x = 0; x < w; ++x)
                ASSERT_TRUE(codes.count(line.substr(2 * x, 2))) << "row " << row << " column " << x;
        }
    }
}
