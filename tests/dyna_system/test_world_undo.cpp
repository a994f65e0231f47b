// Undo snapshots, the autosave and the modified mark.
#include "world_fixture.h"

#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvSolidManager.h"
#include "platform/xml_node.h"

#include <wx/utils.h>

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace
{
bool EndsWith(const wxString& s, const std::string& tail)
{
    const std::string t = s.ToStdString();
    return t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0;
}
}

using Undo = WorldTest;

TEST_F(Undo, SnapshotsAreNumberedAndUndoWalksBackOneChange)
{
    auto w = NewWorld(1);
    const auto& models = ExampleModels();
    models[1].build(*w); // five boxes and a ground
    const int boxes = w->GetSolidManager()->GetCount();
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(w->SaveUndoState());
        w->GetSolidManager()->RemoveSolid(w->GetSolidManager()->GetSolid(w->GetSolidManager()->GetCount() - 1));
    }
    ASSERT_EQ(w->GetUndoCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const wxString name = w->GetUndoFiles()[i];
        EXPECT_TRUE(name.StartsWith(temp.Path("dravix_undo_"))) << name;
        EXPECT_TRUE(EndsWith(name, "_" + std::to_string(i) + ".tmp")) << name;
    }
    const wxString newest = w->GetUndoFiles()[2];
    ASSERT_TRUE(w->Undo());
    EXPECT_EQ(w->GetSolidManager()->GetCount(), boxes - 2);
    EXPECT_FALSE(wxFileName::FileExists(newest));
    ASSERT_TRUE(w->SaveUndoState());
    EXPECT_TRUE(EndsWith(w->GetUndoFiles().back(), "_2.tmp")) << "the number of the one just removed";
}

TEST_F(Undo, UndoKeepsTheModelsOwnNameAndMark)
{
    auto w = NewWorld(1);
    ASSERT_TRUE(w->Save(temp.Path("own.drx"), false));
    ASSERT_TRUE(w->SaveUndoState());
    w->SetModified();
    ASSERT_TRUE(w->Undo());
    EXPECT_EQ(w->GetFileName(), temp.Path("own.drx"));
    EXPECT_TRUE(w->IsModified());
    EXPECT_FALSE(w->Undo()) << "empty list";
}

TEST_F(Undo, AFailedSnapshotLoadLeavesTheModelAndTheSnapshot)
{
    auto w = NewWorld(1);
    ExampleModels()[1].build(*w);
    const int solids = w->GetSolidManager()->GetCount();
    ASSERT_TRUE(w->SaveUndoState());
    const wxString snapshot = w->GetUndoFiles().back();
    WriteFileBytes(snapshot, "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<drx>\n\t<MODEL>\n");
    {
        WorldLog log;
        EXPECT_FALSE(w->Undo());
        EXPECT_TRUE(log.Contains("Unable to load undo snapshot")) << log.All();
    }
    EXPECT_EQ(w->GetSolidManager()->GetCount(), solids);
    EXPECT_TRUE(wxFileName::FileExists(snapshot));
    EXPECT_EQ(w->GetUndoCount(), 1);

    wxRemoveFile(snapshot);
    EXPECT_FALSE(w->Undo()) << "a vanished snapshot";
    EXPECT_EQ(w->GetUndoCount(), 0);
}

TEST_F(Undo, UndoDoesNotDuplicateInstrumentWindows)
{
    auto w = NewWorld(1);
    AddGraph(*w)->id = 0;
    ASSERT_TRUE(w->SaveUndoState());
    ASSERT_TRUE(w->SaveUndoState());
    ASSERT_TRUE(w->Undo());
    ASSERT_TRUE(w->Undo());
    EXPECT_EQ(w->CountGraphWindows(), 1);
}

TEST_F(Undo, OnlyTheWorldsOwnSnapshotsAreDeleted)
{
    WriteFileBytes(temp.Path("dravix_undo_other_0.tmp"), "another session's");
    ASSERT_TRUE(wxFileName::Mkdir(temp.Path("sub"), 0700));
    WriteFileBytes(temp.Path("sub/keep.tmp"), "not ours");
    wxString mine;
    {
        auto w = NewWorld(1);
        ASSERT_TRUE(w->SaveUndoState());
        mine = w->GetUndoFiles().back();
        ASSERT_TRUE(wxFileName::FileExists(mine));
    }
    EXPECT_FALSE(wxFileName::FileExists(mine));
    EXPECT_TRUE(wxFileName::FileExists(temp.Path("dravix_undo_other_0.tmp")));
    EXPECT_TRUE(wxFileName::FileExists(temp.Path("sub/keep.tmp")));
}

// At start, the snapshots of runs that ended without a clean exit go; those of
// running copies (this one among them) and every other file stay.
TEST_F(Undo, SnapshotsOfEndedRunsAreRemoved)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    auto w = NewWorld(1);
    ASSERT_TRUE(w->SaveUndoState());
    const wxString live = w->GetUndoFiles().back();
    const wxString ended = temp.Path("dravix_undo_p" + std::to_string(child) + "_10-00-00_0.tmp");
    const wxString oldUnnamed = temp.Path("dravix_undo_10-00-00_3.tmp");
    const wxString newUnnamed = temp.Path("dravix_undo_11-00-00_4.tmp");
    const wxString other = temp.Path("dravix_notes.tmp");
    for (const wxString& f : {ended, oldUnnamed, newUnnamed, other})
        WriteFileBytes(f, "x");
    const wxDateTime twoDaysAgo = wxDateTime::Now() - wxTimeSpan::Days(2);
    ASSERT_TRUE(wxFileName(oldUnnamed).SetTimes(&twoDaysAgo, &twoDaysAgo, nullptr));

    EXPECT_EQ(dynamic_world::RemoveDeadRunsUndoSnapshots(), 2);
    EXPECT_FALSE(wxFileName::FileExists(ended));
    EXPECT_FALSE(wxFileName::FileExists(oldUnnamed));
    EXPECT_TRUE(wxFileName::FileExists(live));
    EXPECT_TRUE(wxFileName::FileExists(newUnnamed));
    EXPECT_TRUE(wxFileName::FileExists(other));
    ASSERT_TRUE(w->Undo()) << "the running copy's own snapshot still serves";
}

TEST_F(Undo, AutosaveWritesTheRecoveryFileAndKeepsTheModel)
{
    auto w = NewWorld(1);
    ExampleModels()[0].build(*w);
    ASSERT_TRUE(w->Save(temp.Path("model.drx"), false));
    w->SetModified();
    EXPECT_EQ(w->GetAutosavePath(), temp.Path("dravix.~drx"));
    w->SetRunning(true);
    EXPECT_FALSE(w->AutoSave());
    EXPECT_TRUE(w->IsAutosavePending());
    w->SetRunning(false);
    ASSERT_TRUE(w->AutoSave());
    EXPECT_FALSE(w->IsAutosavePending());
    EXPECT_TRUE(w->IsModified());
    EXPECT_EQ(w->GetFileName(), temp.Path("model.drx"));
    auto recovered = NewWorld(-1);
    ASSERT_TRUE(recovered->Load(temp.Path("dravix.~drx"), nullptr, nullptr, true));
    EXPECT_EQ(recovered->GetSolidManager()->GetCount(), w->GetSolidManager()->GetCount());

    // Start saves a pending change before the run moves the model.
    w->SetModified();
    w->Start();
    EXPECT_FALSE(w->IsAutosavePending());
    w->Stop();
}

TEST_F(Undo, WithoutATemporaryFolderThereIsNoSnapshotNorAutosave)
{
    SetTempFolder(wxString());
    auto w = NewWorld(1);
    EXPECT_FALSE(w->SaveUndoState());
    EXPECT_TRUE(w->GetAutosavePath().empty());
    EXPECT_FALSE(w->AutoSave());
}

// A snapshot's text is written beside the edits that follow it: each holds the
// model as it was when taken, and one that could not be written is told at its undo.
// A snapshot's text is written on a thread of its own; once written, its tree (a
// large model's is tens of megabytes) is let go, not kept until the snapshot is used.
TEST_F(Undo, ASnapshotLetsGoOfItsTreeOnceWritten)
{
    auto w = NewWorld(1);
    ExampleModels()[1].build(*w);
    const long before = XmlLiveTreeCount();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(w->SaveUndoState());
    // Waited for here, not through the world (which lets go of finished writes too).
    bool released = false;
    for (int i = 0; i < 1000 && !released; ++i)
    {
        released = XmlLiveTreeCount() <= before;
        if (!released)
            wxMilliSleep(10);
    }
    EXPECT_TRUE(released) << XmlLiveTreeCount() - before << " trees still held";
    const int count = w->GetSolidManager()->GetCount();
    w->GetSolidManager()->RemoveSolid(w->GetSolidManager()->GetSolid(0));
    ASSERT_TRUE(w->Undo());
    EXPECT_EQ(w->GetSolidManager()->GetCount(), count);
}

TEST_F(Undo, EachSnapshotHoldsTheModelAsItWasWhenTakenAndAFailedWriteIsTold)
{
    auto w = NewWorld(1);
    ExampleModels()[1].build(*w);
    TSolidManager* solids = w->GetSolidManager();
    const int count = solids->GetCount();
    std::vector<wxString> names;
    for (int step = 0; step < 4; ++step)
    {
        names.push_back(solids->GetSolid(0)->GetName());
        ASSERT_TRUE(w->SaveUndoState());
        // At once, while the text may still be on its way.
        solids->GetSolid(0)->SetName(wxString::Format("renamed %d", step));
        solids->RemoveSolid(solids->GetSolid(solids->GetCount() - 1));
    }
    for (int step = 3; step >= 0; --step)
    {
        SCOPED_TRACE(step);
        ASSERT_TRUE(w->Undo());
        solids = w->GetSolidManager();
        EXPECT_EQ(solids->GetCount(), count - step);
        EXPECT_EQ(solids->GetSolid(0)->GetName(), names[step]);
    }

    // A folder that is gone takes no snapshot file.
    SetTempFolder(temp.Path("gone"));
    ASSERT_TRUE(w->SaveUndoState());
    {
        WorldLog log;
        EXPECT_FALSE(w->Undo());
        EXPECT_TRUE(log.Contains("Unable to save undo snapshot")) << log.All();
        EXPECT_EQ(w->GetUndoCount(), 0);
    }
    EXPECT_EQ(w->GetSolidManager()->GetCount(), count);
    SetTempFolder(temp.Path());
}
