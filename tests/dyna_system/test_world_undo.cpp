// Undo snapshots, the autosave and the modified mark.
#include "world_fixture.h"

#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvSolidManager.h"
#include "platform/xml_node.h"

#include <wx/filename.h>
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

// The mark is a save point: a change, an undo or a sequence of both that leaves the
// model other than its file marks it and schedules the autosave; an undo back to
// exactly what was saved clears it. The model keeps its own name throughout.
TEST_F(Undo, TheModifiedMarkIsASavePoint)
{
    auto w = NewWorld(1);
    ExampleModels()[1].build(*w);
    // An undo swaps the lists in: they are asked for each time.
    const auto solids = [&] { return w->GetSolidManager(); };
    const auto deleteOne = [&] {
        ASSERT_TRUE(w->SaveUndoState());
        solids()->RemoveSolid(solids()->GetSolid(solids()->GetCount() - 1));
        w->SetModified();
    };
    ASSERT_TRUE(w->Save(temp.Path("own.drx"), false));
    ASSERT_FALSE(w->IsModified());

    deleteOne();
    deleteOne();
    ASSERT_TRUE(w->AutoSave());
    ASSERT_TRUE(w->Undo());
    EXPECT_TRUE(w->IsModified()) << "one deletion is still not saved";
    EXPECT_TRUE(w->IsAutosavePending());
    ASSERT_TRUE(w->Undo());
    EXPECT_FALSE(w->IsModified()) << "back at the saved content";
    EXPECT_EQ(w->GetFileName(), temp.Path("own.drx"));
    EXPECT_FALSE(wxFileName::FileExists(w->GetAutosavePath())) << "nothing is left to recover";

    // Delete, save, undo: the box is back and the file does not hold it.
    const int saved = solids()->GetCount();
    deleteOne();
    ASSERT_TRUE(w->Save(wxString(), false));
    ASSERT_TRUE(w->Undo());
    EXPECT_EQ(solids()->GetCount(), saved);
    EXPECT_TRUE(w->IsModified());
    EXPECT_TRUE(w->IsAutosavePending());

    // A change without a snapshot of its own is part of what the next undo keeps.
    ASSERT_TRUE(w->Save(wxString(), false));
    w->SetModified();
    deleteOne();
    ASSERT_TRUE(w->Undo());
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
    const wxString ended = temp.Path("dravix_undo_" + std::to_string(child) + "-1765965600000-0_10-00-00_0.tmp");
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
    EXPECT_TRUE(w->GetAutosavePath().StartsWith(temp.Path("dravix-"))) << w->GetAutosavePath();
    EXPECT_TRUE(w->GetAutosavePath().EndsWith(".~drx")) << w->GetAutosavePath();
    w->SetRunning(true);
    EXPECT_FALSE(w->AutoSave());
    EXPECT_TRUE(w->IsAutosavePending());
    w->SetRunning(false);
    ASSERT_TRUE(w->AutoSave());
    EXPECT_FALSE(w->IsAutosavePending());
    EXPECT_TRUE(w->IsModified());
    EXPECT_EQ(w->GetFileName(), temp.Path("model.drx"));
    auto recovered = NewWorld(-1);
    ASSERT_TRUE(recovered->Load(w->GetAutosavePath(), nullptr, nullptr, true));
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

// Every model-level setting (script and its flags, engine settings, joint options,
// stop rules, workspace dividers) comes back from an undo and from the recovery
// file: the file saved afterwards is the file saved before.
TEST_F(Undo, UndoAndRecoveryRestoreEveryModelLevelSetting)
{
    auto w = NewWorld(1);
    ExampleModels()[0].build(*w);
    const wxString path = temp.Path("settings.drx");
    ASSERT_TRUE(w->Save(path, false));
    const wxString script = temp.Path("settings.dir/settings.js");
    WriteFileBytes(script, "function before() {}\n");
    w->SetScriptName(script);
    w->SetScriptBefore(true);
    w->SetScriptAfter(true);
    w->SetScriptStrict(false);
    wxString stop = "time > 1";
    ASSERT_TRUE(w->CheckStopCondition(stop));
    w->SetStopCondition(stop);
    w->SetStopOnMessage(true);
    w->SetStopOnWarning(true);
    w->SetJointOptions(false, true, true);
    w->SetStepCount(3);
    w->SetVrpnNames("Analog7@host", "Tracker7@host");
    t_dynamics_engine* engine = w->GetEngine();
    const double g[3] = {0.5, -1.25, -7.5};
    engine->SetGravity(g);
    for (int i = engine->GetBaseParameterCount(); i < engine->GetParameterCount(); ++i)
    {
        int count = 0, type = -1;
        void* value = engine->GetParameter(i, &count, &type);
        if (type == ENGINE_PARAM_DOUBLE && engine->GetParameterRefusal(i, *static_cast<double*>(value) * 0.5).empty())
        {
            const double half = *static_cast<double*>(value) * 0.5;
            engine->SetParameter(i, 1, type, &half);
        }
        else if (type == ENGINE_PARAM_BOOL)
        {
            const bool flipped = !*static_cast<bool*>(value);
            engine->SetParameter(i, 1, type, &flipped);
        }
    }
    ASSERT_TRUE(w->Save(path, false));
    const std::string before = ReadFileBytes(path);

    ASSERT_TRUE(w->SaveUndoState());
    w->GetSolidManager()->GetSolid(0)->SetMass(123.0);
    ASSERT_TRUE(w->Undo());
    EXPECT_EQ(w->GetScriptName(), script);
    ASSERT_TRUE(w->Save(path, false));
    EXPECT_EQ(ReadFileBytes(path), before) << FirstDifference(ReadFileBytes(path), before);

    // The autosave of the model, recovered by a second world and saved where it was.
    ASSERT_TRUE(w->AutoSave());
    auto recovered = NewWorld(-1);
    ASSERT_TRUE(recovered->LoadOwnCopy(w->GetAutosavePath(), nullptr, nullptr));
    EXPECT_EQ(recovered->GetScriptName(), script);
    ASSERT_TRUE(recovered->Save(path, false));
    EXPECT_EQ(ReadFileBytes(path), before) << FirstDifference(ReadFileBytes(path), before);
}
