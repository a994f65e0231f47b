// No NaN or infinity read from a model file stays in the model: each key of a
// table, given nan, inf, -inf or 1e308, loads as a finite value within its bound
// with a warning that names the key and the text read, and the next save holds no
// "nan" or "inf" but in the engine parameter whose legal value is infinity.
#include "edit_fixture.h"

#include "math/num_text.h"

#include <cstdlib>
#include <regex>

namespace
{
// The text with the value of the first `key="..."` after the first `element` replaced.
std::string WithValue(const std::string& text, const std::string& element, const std::string& key,
                      const std::string& value)
{
    const size_t at = text.find("<" + element + " ");
    if (at == std::string::npos)
        return std::string();
    const std::string needle = " " + key + "=\"";
    const size_t k = text.find(needle, at);
    if (k == std::string::npos)
        return std::string();
    const size_t start = k + needle.size();
    const size_t end = text.find('"', start);
    return text.substr(0, start) + value + text.substr(end);
}

// "nan" or "inf" as a whole value anywhere but in the keys whose legal value it is
// (the engine's maximum correcting velocity, a friction that never slips).
bool HoldsNonFinite(const std::string& text)
{
    static const std::regex bad("=\"[-+]?(nan|inf)[^\"]*\"", std::regex::icase);
    std::string rest = text;
    for (const std::string allowed : {"ODE_[27]=\"inf\"", " FRICTION=\"inf\""})
        for (size_t at = rest.find(allowed); at != std::string::npos; at = rest.find(allowed))
            rest.erase(at, allowed.size());
    return std::regex_search(rest, bad);
}
} // namespace

class HostileNumbers : public EditTest
{
};

TEST_F(HostileNumbers, NoNanOrInfinityStaysInTheModel)
{
    TVisibleSolid* box = Box("Target", 0, 0, 1);
    Frame(box, 0.1, 0, 0);
    Geometry(2, 0, 0);
    TVisibleSolid* other = Box("Other", 1, 0, 1);
    Join(19, {Frame(box, 0, 0, 0.2), Frame(other, 0, 0, -0.2)})->TConstrain::SetName("Spring");
    const wxString source = temp.Path("source.drx");
    ASSERT_TRUE(world->Save(source, false));
    const std::string text = ReadFileBytes(source);
    ASSERT_FALSE(HoldsNonFinite(text));

    struct Key
    {
        const char* element;
        const char* key;
        const char* legal;  // the one hostile text that is the key's legal value, or null
    };
    // A friction may be infinite: it never slips.
    const Key keys[] = {
        {"SOLID", "PX"},          {"SOLID", "q[1]"},          {"SOLID", "VX"},
        {"SOLID", "WZ"},          {"SOLID", "DX"},            {"SOLID", "MASS"},
        {"SOLID", "IXX"},         {"SOLID", "IXY"},           {"SOLID", "DENSITY"},
        {"SOLID", "FRICTION", "inf"}, {"SOLID", "RESTITUTION"}, {"SOLID", "LINEAR_DAMPING"},
        {"SOLID", "ANGULAR_DAMPING"}, {"SOLID", "VO_COLOR[0]"}, {"SOLID", "VO_COLOR[3]"},
        {"COORD_0", "C_PX"},      {"COORD_0", "q[0]"},        {"GEO", "FRICTION", "inf"},
        {"GEO", "q[2]"},          {"GEO", "VO_COLOR[1]"},     {"SIMULATION", "ODE_[6]"},
        {"SIMULATION", "ODE_[7]"},
    };
    struct Case
    {
        Key key;
        std::string value;
        bool kept;  // read as it stands, not refused
    };
    std::vector<Case> cases;
    for (const Key& k : keys)
        for (const char* value : {"nan", "inf", "-inf", "1e308"})
            cases.push_back({k, value, k.legal && std::string(k.legal) == value});
    // A joint parameter may be infinite (no stop, no force bound), never NaN.
    cases.push_back({{"CONSTRAINT", "ODE_CT_DATA[0]", nullptr}, "VP_DOUBLE nan", false});
    for (const Case& c : cases)
    {
        const Key& k = c.key;
        const char* value = c.value.c_str();
        const std::string what = std::string(k.element) + " " + k.key + "=" + value;
        const std::string hostile = WithValue(text, k.element, k.key, value);
        ASSERT_FALSE(hostile.empty()) << what;
        const wxString path = temp.Path("hostile.drx");
        WriteFileBytes(path, hostile);
        WorldLog log;
        auto loaded = NewWorld(1);
        ASSERT_TRUE(loaded->Load(path, nullptr, nullptr, false)) << what;
        wxArrayString messages;
        loaded->TakeMessages(messages);
        std::string all = log.All();
        for (const wxString& m : messages)
            all += m.ToStdString() + "\n";
        if (c.kept)
        {
            // A legal value: kept as it was typed.
            const wxString saved = temp.Path("saved.drx");
            ASSERT_TRUE(loaded->Save(saved, false)) << what;
            EXPECT_NE(ReadFileBytes(saved).find(" " + std::string(k.key) + "=\"" + value + "\""), std::string::npos)
                << what;
            continue;
        }
        // The warning names the key with the text read, or (values the engine's
        // bounds hold) the solid and the kind of value.
        const bool named = all.find(std::string(k.key) + "=\"" + value + "\"") != std::string::npos ||
                           all.find("out-of-range values") != std::string::npos;
        EXPECT_TRUE(named) << what << "\n" << all;
        const wxString saved = temp.Path("saved.drx");
        ASSERT_TRUE(loaded->Save(saved, false)) << what;
        const std::string again = ReadFileBytes(saved);
        EXPECT_FALSE(HoldsNonFinite(again)) << what;
        EXPECT_EQ(again.find(" nan\""), std::string::npos) << what;
    }
}

// The count that limits repeated refusal warnings belongs to one load: a model
// with many refused values shows twenty, and the next model's first refusal of the
// same key is shown again.
TEST_F(HostileNumbers, RepeatedRefusalsAreCountedPerLoad)
{
    for (int i = 0; i < 25; ++i)
        Box("Box", i, 0, 1);
    const wxString source = temp.Path("many.drx");
    ASSERT_TRUE(world->Save(source, false));
    const std::string text = ReadFileBytes(source);
    const std::string good = " RESTITUTION=\"" + DoubleToString(t_material().values[t_material::RESTITUTION]).ToStdString() + "\"";
    ASSERT_NE(text.find(good), std::string::npos);
    auto refusalsOf = [&](const std::string& model) {
        const wxString path = temp.Path("refused.drx");
        WriteFileBytes(path, model);
        WorldLog log;
        auto loaded = NewWorld(1);
        EXPECT_TRUE(loaded->Load(path, nullptr, nullptr, false));
        wxArrayString messages;
        loaded->TakeMessages(messages);
        std::string all = log.All();
        for (const wxString& m : messages)
            all += m.ToStdString() + "\n";
        int n = 0;
        for (size_t at = all.find("RESTITUTION=\"-1\""); at != std::string::npos;
             at = all.find("RESTITUTION=\"-1\"", at + 1))
            ++n;
        return n;
    };
    std::string all = text;
    for (size_t at = all.find(good); at != std::string::npos; at = all.find(good, at + 1))
        all.replace(at, good.size(), " RESTITUTION=\"-1\"");
    EXPECT_EQ(refusalsOf(all), 20);
    EXPECT_EQ(refusalsOf(WithValue(text, "SOLID", "RESTITUTION", "-1")), 1);
    EXPECT_EQ(refusalsOf(all), 20);
}
