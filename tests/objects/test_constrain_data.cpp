// The typed constraint parameter and its value text.
#include <gtest/gtest.h>

#include "math/locale_guard.h"
#include "objects/dvConstrainData.h"

namespace
{
// The address of a local is handed over, which works because the parameter copies the value; it
// outlives this call.
constrain_data MakeDouble(double v, bool vp = false)
{
    constrain_data p;
    p.Set(CT_PARAM_DOUBLE, &v, "Kd", vp);
    return p;
}
} // namespace

TEST(ConstrainData, DefaultIsUnsetAndWritesNothing)
{
    constrain_data p;
    int type = 0;
    // A null value pointer goes with the unset type, so callers must check it before they
    // dereference.
    EXPECT_EQ(p.GetValue(&type), nullptr);
    EXPECT_EQ(type, CT_PARAM_UNSET);
    EXPECT_TRUE(p.ToString().empty());
}

TEST(ConstrainData, ValueTexts)
{
    struct Case
    {
        // Holds one field per storage type, so that each case can offer an object of exactly the
        // type its tag names.
        int type;
        double d;
        int i;
        bool b;
        bool vp;
        const char* text;
    };
    // The text is a prefix, the type name and the value. VP marks a kept parameter and VF an
    // ordinary one. A flag is written as 1 or 0, and a large double such as 1e6 takes the exponent
    // form.
    const Case cases[] = {
        {CT_PARAM_DOUBLE, 0.1234567, 0, false, false, "VF_DOUBLE 0.1234567"},
        {CT_PARAM_DOUBLE, 1e6, 0, false, false, "VF_DOUBLE 1e+06"},
        {CT_PARAM_DOUBLE, -2.5, 0, false, true, "VP_DOUBLE -2.5"},
        {CT_PARAM_INT, 0, 3, false, true, "VP_INT 3"},
        {CT_PARAM_ENUM, 0, 2, false, false, "VF_ENUM 2"},
        {CT_PARAM_BOOL, 0, 0, true, false, "VF_BOOL 1"},
        {CT_PARAM_BOOL, 0, 0, false, true, "VP_BOOL 0"},
    };
    for (const Case& c : cases)
    {
        constrain_data p;
        // The tag decides how the pointer is read, so it must point to a matching object; INT and
        // ENUM share the int. The casts give the branches one common type.
        const void* v = c.type == CT_PARAM_DOUBLE ? static_cast<const void*>(&c.d)
                        : c.type == CT_PARAM_BOOL ? static_cast<const void*>(&c.b)
                                                  : static_cast<const void*>(&c.i);
        p.Set(c.type, v, "p", c.vp);
        EXPECT_EQ(p.ToString(), c.text);
    }
}

TEST(ConstrainData, TextParameterIsNeverWritten)
{
    constrain_data p;
    const wxString formula = "time*2";
    p.Set(CT_PARAM_TEXT, &formula, "Input", true);
    EXPECT_TRUE(p.ToString().empty());
    // A load finds no value text and leaves the set-up text in place.
    EXPECT_FALSE(p.FromString(wxString(), "Input", false));
    int type;
    EXPECT_EQ(*static_cast<wxString*>(p.GetValue(&type)), "time*2");

    // Copies (a joint's re-placement saves and restores its slots) own their text.
    constrain_data copy(p);
    // Starts as a double, so the assignment below also has to change the kind of value held, and a
    // later one changes it back.
    constrain_data assigned = MakeDouble(1.0);
    assigned = p;
    const wxString other = "x";
    // Changing the source after copying exposes shared storage: a copy that only held the pointer
    // would now read "x".
    p.SetValue(CT_PARAM_TEXT, &other);
    EXPECT_EQ(*static_cast<wxString*>(copy.GetValue(&type)), "time*2");
    EXPECT_EQ(*static_cast<wxString*>(assigned.GetValue(&type)), "time*2");
    EXPECT_EQ(copy.GetName(), "Input");
    EXPECT_EQ(assigned.GetName(), "Input");
    assigned = MakeDouble(1.0);
    EXPECT_EQ(assigned.ToString(), "VF_DOUBLE 1");
    EXPECT_EQ(assigned.GetName(), "Kd");
    // The name is replaced even when no value is given.
    assigned.Set(CT_PARAM_DOUBLE, nullptr, wxString(), false);
    EXPECT_TRUE(assigned.GetName().empty());

    // A text parameter set without a value still has a text to show.
    constrain_data empty;
    empty.Set(CT_PARAM_TEXT, nullptr, "Input", false);
    ASSERT_NE(empty.GetValue(&type), nullptr);
    EXPECT_TRUE(static_cast<wxString*>(empty.GetValue(&type))->empty());
}

TEST(ConstrainData, ReadingValueTexts)
{
    struct Case
    {
        const char* text;
        bool forceVP;
        int type;
        double value;
        bool vp;
    };
    // For a flag, numbers other than zero read as true, so 7 and 2 both give 1. Repeated blanks
    // before the number are skipped.
    const Case cases[] = {
        {"VF_BOOL 7", false, CT_PARAM_BOOL, 1, false},
        {"VF_BOOL 0", false, CT_PARAM_BOOL, 0, false},
        {"VF_BOOL 2", false, CT_PARAM_BOOL, 1, false},
        {"VP_INT 3", false, CT_PARAM_INT, 3, true},
        {"VF_ENUM 1", false, CT_PARAM_ENUM, 1, false},
        {"VF_DOUBLE 1e+06", false, CT_PARAM_DOUBLE, 1e6, false},
        {"VF_DOUBLE 2.5", true, CT_PARAM_DOUBLE, 2.5, true},   // kinds 19 and 20 keep everything
        {"VF_DOUBLE 0,5", false, CT_PARAM_DOUBLE, 0.5, false}, // written under a comma locale
        {"VF_INT  12", false, CT_PARAM_INT, 12, false},
    };
    for (const Case& c : cases)
    {
        constrain_data p;
        // The third argument can only add the kept mark: with false, a VP prefix still counts.
        ASSERT_TRUE(p.FromString(c.text, "name", c.forceVP)) << c.text;
        int type;
        const void* v = p.GetValue(&type);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(type, c.type) << c.text;
        EXPECT_EQ(p.IsVP(), c.vp) << c.text;
        EXPECT_EQ(p.GetName(), "name");
        const double got = type == CT_PARAM_DOUBLE ? *static_cast<const double*>(v)
                           : type == CT_PARAM_BOOL ? (*static_cast<const bool*>(v) ? 1 : 0)
                                                   : *static_cast<const int*>(v);
        EXPECT_DOUBLE_EQ(got, c.value) << c.text;
    }
}

TEST(ConstrainData, MalformedValueTextLeavesParameterUnchanged)
{
    // The whole value has to parse: trailing characters, a second comma, a missing number or an
    // unknown prefix are refused, and so is 99999999999, which exceeds the 2147483647 of a 32-bit
    // int.
    for (const char* text : {"VF_DOUBLE", "VF_DOUBLE abc", "VF_INT 3x", "VF_BOOL", "XX_DOUBLE 1",
                             "VF_DOUBLE 1,5,2", "VF_INT 99999999999"})
    {
        // The new name and the forced kept mark differ from what is stored here, so a read that
        // wrote anything before finding the error would show.
        constrain_data p = MakeDouble(4.0);
        EXPECT_FALSE(p.FromString(text, "other", true)) << text;
        EXPECT_EQ(p.GetType(), CT_PARAM_DOUBLE);
        EXPECT_EQ(p.GetName(), "Kd");
        EXPECT_FALSE(p.IsVP());
        EXPECT_EQ(p.ToString(), "VF_DOUBLE 4");
    }
}

TEST(ConstrainData, KeptParameterSurvivesClear)
{
    constrain_data p;
    ASSERT_TRUE(p.FromString("VP_INT 3", "n", false));
    // The kept mark guards against Clear; without it, as for q, type and value go but the name
    // remains.
    p.Clear();
    EXPECT_EQ(p.ToString(), "VP_INT 3");

    constrain_data q = MakeDouble(2.0);
    q.Clear();
    EXPECT_EQ(q.GetType(), CT_PARAM_UNSET);
    EXPECT_EQ(q.GetName(), "Kd");  // the name stays
}

TEST(ConstrainData, SetValueKeepsNameAndFlagWhileSetReplacesThem)
{
    constrain_data p = MakeDouble(1.0, true);
    const double v = 7.0;
    // SetValue suits a change of value alone; Set defines the parameter anew, so its name and flag
    // must be passed each time.
    p.SetValue(CT_PARAM_DOUBLE, &v);
    EXPECT_EQ(p.GetName(), "Kd");
    EXPECT_TRUE(p.IsVP());
    EXPECT_EQ(p.ToString(), "VP_DOUBLE 7");
    p.Set(CT_PARAM_DOUBLE, &v, "Kv", false);
    EXPECT_EQ(p.GetName(), "Kv");
    EXPECT_FALSE(p.IsVP());
}

TEST(ConstrainData, UnknownTypeStoresTypeButNoValue)
{
    constrain_data p;
    const int v = 5;
    // No storage belongs to type 9, so the value is dropped, yet the type is kept and can be read
    // back. Code that sees a type must still check the pointer.
    p.Set(9, &v, "odd", false);
    int type;
    EXPECT_EQ(p.GetValue(&type), nullptr);
    EXPECT_EQ(type, 9);
    EXPECT_TRUE(p.ToString().empty());
}

TEST(ConstrainData, DoublesUseAPointUnderACommaLocale)
{
    ScopedLocale locale(CommaLocaleName());
    if (!locale.ok())
        GTEST_SKIP() << "no " << CommaLocaleName() << " locale";
    constrain_data p = MakeDouble(0.5);
    EXPECT_EQ(p.ToString(), "VF_DOUBLE 0.5");
    constrain_data q;
    // The text must also read back under the comma locale, so writing and reading both have to
    // ignore it.
    ASSERT_TRUE(q.FromString(p.ToString(), "Kd", false));
    // The type output may be null when the caller already knows the type.
    EXPECT_DOUBLE_EQ(*static_cast<double*>(q.GetValue(nullptr)), 0.5);
}
