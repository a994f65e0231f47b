// Files a model keeps while it is open: its recovery file and undo snapshots belong to
// one world of one process, a recovery brings the model back as the file it came from,
// and a save notices a file someone else wrote.
#include "world_fixture.h"

#include <wx/filefn.h>

#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvSolidManager.h"

namespace
{
using SessionFiles = WorldTest;

// A model file with a script that runs before each step, as a user leaves it.
void SaveModelWithScript(dynamic_world& w, const wxString& path)
{
    ExampleModels()[0].build(w);
    ASSERT_TRUE(w.Save(path, false));
    const wxFileName file(path);
    const wxString script = file.GetPathWithSep() + file.GetName() + ".dir/" + file.GetName() + ".js";
    WriteFileBytes(script, "var x = 1;\n");
    w.SetScriptName(script);
    w.SetScriptBefore(true);
    ASSERT_TRUE(w.Save(path, false));
}
}

TEST_F(SessionFiles, TwoWorldsNeverShareARecoveryFileNorASnapshotName)
{
    auto a = NewWorld(1);
    auto b = NewWorld(1);
    ASSERT_FALSE(a->GetAutosavePath().empty());
    EXPECT_NE(a->GetAutosavePath(), b->GetAutosavePath());
    ExampleModels()[1].build(*a); // five boxes and a ground
    ExampleModels()[0].build(*b);
    a->SetModified();
    b->SetModified();
    ASSERT_TRUE(a->AutoSave());
    ASSERT_TRUE(b->AutoSave());
    // Snapshots at the same depth in the same second.
    ASSERT_TRUE(a->SaveUndoState());
    ASSERT_TRUE(b->SaveUndoState());
    EXPECT_NE(a->GetUndoFiles()[0], b->GetUndoFiles()[0]);
    const int aSolids = a->GetSolidManager()->GetCount();
    a->GetSolidManager()->RemoveSolid(a->GetSolidManager()->GetSolid(aSolids - 1));
    ASSERT_TRUE(a->Undo());
    EXPECT_EQ(a->GetSolidManager()->GetCount(), aSolids) << "a's own snapshot, not b's model";

    // A world that goes removes its own recovery file, and only that one.
    const wxString aFile = a->GetAutosavePath(), bFile = b->GetAutosavePath();
    ASSERT_TRUE(wxFileName::FileExists(aFile));
    a.reset();
    EXPECT_FALSE(wxFileName::FileExists(aFile));
    EXPECT_TRUE(wxFileName::FileExists(bFile));
}

TEST_F(SessionFiles, ARecoveredModelIsItsOriginalFileWithItsScriptUntilSaved)
{
    const wxString model = temp.Path("scripted.drx");
    wxString crashed;
    {
        auto w = NewWorld(1);
        SaveModelWithScript(*w, model);
        auto opened = NewWorld(-1);
        ASSERT_TRUE(opened->Load(model, nullptr, nullptr, false));
        opened->SetModified();
        ASSERT_TRUE(opened->AutoSave());
        // The copy ends without cleaning up: its recovery file stays behind.
        crashed = temp.Path("dravix-ended-0.~drx");
        ASSERT_TRUE(wxRenameFile(opened->GetAutosavePath(), crashed));
    }

    auto recovered = NewWorld(-1);
    ASSERT_TRUE(recovered->Recover(crashed, nullptr, nullptr));
    EXPECT_EQ(recovered->GetFileName(), model);
    EXPECT_TRUE(recovered->IsModified());
    EXPECT_EQ(recovered->GetScriptName(), temp.Path("scripted.dir/scripted.js"));
    EXPECT_TRUE(recovered->GetScriptBefore());
    EXPECT_FALSE(recovered->IsFileChangedOnDisk());
    // The recovery file is the recovered world's own, there for a second crash...
    EXPECT_FALSE(wxFileName::FileExists(crashed));
    ASSERT_TRUE(wxFileName::FileExists(recovered->GetAutosavePath()));
    // ...until the model is saved.
    ASSERT_TRUE(recovered->Save(wxString(), false));
    EXPECT_FALSE(wxFileName::FileExists(recovered->GetAutosavePath()));
    EXPECT_TRUE(ReadFileBytes(model).find("SCRIPT_USE_BEFORE=\"1\"") != std::string::npos);
}

// A model file handed to Recover (not a recovery file) is read but never taken over:
// it stays where it is, whatever becomes of the world.
TEST_F(SessionFiles, RecoveringFromAModelFileLeavesTheFileInPlace)
{
    const wxString model = temp.Path("plain.drx");
    {
        auto w = NewWorld(1);
        SaveModelWithScript(*w, model);
    }
    const std::string before = ReadFileBytes(model);
    {
        auto recovered = NewWorld(-1);
        ASSERT_TRUE(recovered->Recover(model, nullptr, nullptr));
        EXPECT_TRUE(wxFileName::FileExists(model));
    }
    EXPECT_EQ(ReadFileBytes(model), before);
}

TEST_F(SessionFiles, ASaveByAnotherWorldIsSeenBeforeItIsOverwritten)
{
    const wxString model = temp.Path("shared.drx");
    {
        auto w = NewWorld(1);
        ExampleModels()[0].build(*w);
        ASSERT_TRUE(w->Save(model, false));
    }
    auto first = NewWorld(-1);
    auto second = NewWorld(-1);
    ASSERT_TRUE(first->Load(model, nullptr, nullptr, false));
    ASSERT_TRUE(second->Load(model, nullptr, nullptr, false));
    EXPECT_FALSE(first->IsFileChangedOnDisk());
    ASSERT_TRUE(second->Save(wxString(), false));
    EXPECT_FALSE(second->IsFileChangedOnDisk());
    EXPECT_TRUE(first->IsFileChangedOnDisk());
    // An undo snapshot is not a read of the file: what was seen stays.
    ASSERT_TRUE(first->SaveUndoState());
    ASSERT_TRUE(first->Undo());
    EXPECT_TRUE(first->IsFileChangedOnDisk());
    ASSERT_TRUE(first->Save(wxString(), false));
    EXPECT_FALSE(first->IsFileChangedOnDisk());
    EXPECT_TRUE(second->IsFileChangedOnDisk());
}

TEST_F(SessionFiles, SaveAsThatFailsKeepsTheOldNameAndLongNamesSave)
{
    auto w = NewWorld(1);
    ExampleModels()[0].build(*w);
    const wxString model = temp.Path("kept.drx");
    ASSERT_TRUE(w->Save(model, false));
    {
        wxLogNull quiet;
        EXPECT_FALSE(w->Save(temp.Path("missing/folder/other.drx"), false));
    }
    EXPECT_EQ(w->GetFileName(), model);
    // A name the file cannot take (a folder stands there): no model folder is left
    // behind, and one that was there before stays.
    ASSERT_TRUE(wxFileName::Mkdir(temp.Path("taken.drx")));
    ASSERT_TRUE(wxFileName::Mkdir(temp.Path("held.drx")));
    ASSERT_TRUE(wxFileName::Mkdir(temp.Path("held.dir")));
    {
        wxLogNull quiet;
        EXPECT_FALSE(w->Save(temp.Path("taken.drx"), false));
        EXPECT_FALSE(w->Save(temp.Path("held.drx"), false));
    }
    EXPECT_FALSE(wxFileName::DirExists(temp.Path("taken.dir")));
    EXPECT_TRUE(wxFileName::DirExists(temp.Path("held.dir")));
    EXPECT_EQ(w->GetFileName(), model);

    // Names up to the longest the folder takes: the temporary file beside fits too.
    for (size_t length : {size_t(200), size_t(252), size_t(255)})
    {
        const std::string base(length - 4, 'n');
        const wxString path = temp.Path(base + ".drx");
        EXPECT_TRUE(w->Save(path, false)) << length;
        EXPECT_TRUE(wxFileName::FileExists(path)) << length;
        EXPECT_EQ(w->GetFileName(), path);
    }
}
