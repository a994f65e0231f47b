// The add-object, group and joint commands driven by menu events: what each adds,
// its one undo snapshot, the tree labels, the last-object memory and tool label,
// compound export and import, and the saved model.
#include "test_tree_support.h"

#include "objects/dvCompositeObject.h"
#include "objects/dvGeometry.h"
#include "math/t_quaternion.h"

#include <cmath>

#include <wx/ffile.h>
#include <wx/filefn.h>

namespace {


} // namespace

// Adds frame selection to the shared command fixture, because the joint and constraint commands
// take their input from the selected frames and the order they were selected in.
class AddCommandTest : public ModelCommandTest
{
protected:
    // Gives the listed solids' and geometries' frames (first frame of each) the
    // selection orders 1, 2, ... and nothing else.
    void SelectFrames(const std::vector<TVisibleCoord*>& frames)
    {
        // Orders left from an earlier selection would mix with the new 1, 2, ... and change which
        // frame counts as first.
        world->ClearSelection();
        int order = 1;
        for (TVisibleCoord* f : frames)
            f->SetSelectionOrder(order++);
        // The orders were set on the frames directly, so the world has to update its own view of
        // the selection afterwards, before a command runs.
        world->UpdateSelection();
    }
    // The first frame of the solid at this index. Tests add a frame with ID_ADD_COORD first and
    // assert that the result is not null before selecting it.
    TVisibleCoord* SolidFrame(int solid)
    {
        TSolidManager* solids = world->GetSolidManager();
        return solids->GetCoordOfSolid(solids->GetSolid(solid), 0);
    }
};

TEST_F(AddCommandTest, EachKindTakesOneSnapshotAndUndoTakesItBack)
{
    ASSERT_NE(OpenNew(), nullptr);
    // The counts are running totals after the step, not what the step adds, so the undo loop can
    // use the row before as the state to return to. A null label means that no tree item is
    // checked.
    struct Step
    {
        const char* what;
        std::function<void()> run;
        int solids, geometries;
        const char* label;  // an item the tree shows afterwards
    };
    const std::vector<Step> steps = {
        {"box", [&] { AddSolid(BOX); }, 1, 0, "Solid Objects {1}"},
        {"virtual sphere", [&] { AddGeometry(SPHERE); }, 1, 1, "Virtual Objects {1}"},
        {"ground", [&] { Command(ID_ADD_GROUND); }, 1, 2, nullptr},
        {"vrpn", [&] { Command(ID_ADD_VRPN_GEOMETRY); }, 1, 3, nullptr},
        {"osc", [&] { Command(ID_ADD_OSC_GEOMETRY); }, 1, 4, nullptr},
        {"cylinder", [&] { AddSolid(CYLINDER); }, 2, 4, "Solid Objects {2}"},
        {"frame on the cylinder", [&] { Command(ID_ADD_COORD); }, 2, 4, nullptr},
    };
    std::vector<int> undoCounts;
    for (const Step& step : steps)
    {
        // Kept for the way back: undoing the step must bring the undo count to this value again.
        const int before = world->GetUndoCount();
        step.run();
        Idle();
        EXPECT_EQ(world->GetUndoCount(), before + 1) << step.what;
        EXPECT_EQ(Solids(), step.solids) << step.what;
        EXPECT_EQ(Geometries(), step.geometries) << step.what;
        if (step.label)
            EXPECT_TRUE(FindItem(step.label).IsOk()) << step.what;
        undoCounts.push_back(before);
    }
    // No selection is made between the last two steps, so the frame went to the solid just added,
    // the cylinder at index 1.
    EXPECT_EQ(world->GetSolidManager()->GetSolid(1)->GetCoordCount(), 1);
    EXPECT_FALSE(log.Has(wxLOG_Error, "Unable to add coord."));

    // The geometries' labels: the ground and the live kinds carry their marks.
    TGeometryManager* geometries = world->GetGeometryManager();
    // Geometry indexes follow the steps: 0 is the sphere, 1 the ground, 2 VRPN, 3 OSC. The labels
    // count from 1, so index 1 is shown as [2].
    const wxString ground = geometries->GetGeometry(1)->GetName();
    EXPECT_TRUE(FindItem(wxString::Format("Ground : %s [2]", ground)).IsOk());
    EXPECT_TRUE(FindItem(wxString::Format("%s [3] [VRPN]", geometries->GetGeometry(2)->GetName())).IsOk());
    EXPECT_TRUE(FindItem(wxString::Format("%s [4] [OSC]", geometries->GetGeometry(3)->GetName())).IsOk());
    // The command is off once the model has its ground.
    EXPECT_FALSE(frame->EvaluateCommand(ID_ADD_GROUND).enabled);

    // The saved model holds what the tree shows.
    const wxString path = m_home + "/added.drx";
    // The answer must be queued before the command, because the file dialog opens while the
    // command is running.
    prompter.fileAnswers = {path};
    Command(wxID_SAVEAS);
    {
        // A second world loads the file, so these counts come from what was saved and not from the
        // open model.
        dynamic_world saved;
        ASSERT_TRUE(saved.Load(path, nullptr, nullptr, false));
        EXPECT_EQ(saved.GetSolidManager()->GetCount(), 2);
        EXPECT_EQ(saved.GetGeometryManager()->GetCount(), 4);
        EXPECT_EQ(saved.GetSolidManager()->GetSolid(1)->GetCoordCount(), 1);
    }

    // The index is unsigned, so it is tested before it is lowered: the body sees 6 down to 0 and
    // the loop ends without using a wrapped value. Undoing step 5, the cylinder, must give the
    // totals of row 4, which are 1 solid and 4 geometries; undoing step 0 must give none.
    for (size_t i = steps.size(); i-- > 0;)
    {
        Command(wxID_UNDO);
        Idle();
        EXPECT_EQ(world->GetUndoCount(), undoCounts[i]) << steps[i].what;
        EXPECT_EQ(Solids(), i > 0 ? steps[i - 1].solids : 0) << steps[i].what;
        EXPECT_EQ(Geometries(), i > 0 ? steps[i - 1].geometries : 0) << steps[i].what;
    }
    // Only the root line is left. It carries the name from the save to added.drx, which the undos
    // do not take back.
    EXPECT_EQ(TreeLines(), std::vector<std::string>{"0:added"});
}

TEST_F(AddCommandTest, LastObjectRepeatsTheKindUntilUndo)
{
    ASSERT_NE(OpenNew(), nullptr);
    // Choosing "Mesh File" and cancelling the file dialog adds nothing.
    prompter.choiceAnswers = {MESH};
    Command(ID_ADD_SOLID);
    EXPECT_EQ(Solids(), 0);
    // -1 means that no kind is remembered; a cancelled add must not set one.
    EXPECT_EQ(frame->GetRememberedObjectKind(), -1);
    EXPECT_EQ(prompter.choiceLists.back().size(), 7u);
    EXPECT_EQ(prompter.choiceCaptions.back(), "Select object to add");

    AddGeometry(SPHERE);
    EXPECT_EQ(frame->GetLastObjectToolLabel(), "Add Virtual Object Sphere");
    EXPECT_EQ(prompter.choiceLists.back().size(), 8u);
    // Uses the remembered kind and queues no new choice, so the second geometry can only come from
    // the memory of the sphere.
    Command(ID_ADD_LAST_OBJECT);
    EXPECT_EQ(Geometries(), 2);
    EXPECT_EQ(world->GetGeometryManager()->GetGeometry(1)->GetShapeType(), 4);

    // Solids and virtual objects share one memory, so adding the box replaces the sphere in both
    // the command and its label.
    AddSolid(BOX);
    EXPECT_EQ(frame->GetLastObjectToolLabel(), "Add Solid Object Box");
    EXPECT_TRUE(frame->EvaluateCommand(ID_ADD_LAST_OBJECT).enabled);
    Command(ID_ADD_LAST_OBJECT);
    ASSERT_EQ(Solids(), 2);
    EXPECT_EQ(world->GetSolidManager()->GetSolid(1)->GetShapeType(), 2);

    // Undo clears the kind but not the solid flag or the tool's label. The repeat command then has
    // nothing to add: the undo takes 2 solids to 1, and it stays at 1.
    Command(wxID_UNDO);
    EXPECT_EQ(frame->GetRememberedObjectKind(), -1);
    EXPECT_TRUE(frame->IsLastObjectSolid());
    Command(ID_ADD_LAST_OBJECT);
    EXPECT_EQ(Solids(), 1);
    EXPECT_EQ(frame->GetLastObjectToolLabel(), "Add Solid Object Box");
}

// Grouping keeps every member where it was, in the model and after a save and
// a reopen.
TEST_F(AddCommandTest, GroupingKeepsEveryMemberInPlace)
{
    // A source solid's shape, its world position and its turn about z before grouping; these are
    // the values each group member is compared with.
    struct Member
    {
        int shape;
        t_vector3 at;
        double rz;  // degrees
    };
    // The first set has no rotation. The second starts with a member turned by 30 degrees, so a
    // mistake in combining the group's rotation with a member's own one shows up.
    const std::vector<std::vector<Member>> groups = {
        {{SPHERE, t_vector3(0, 0, 0.6), 0}, {BOX, t_vector3(0.8, 0, 0.6), 0}},
        {{CUBE, t_vector3(-1, 2, 0.3), 30}, {CYLINDER, t_vector3(1.5, -0.5, 2), 0}, {SPHERE, t_vector3(0.2, 0.4, 1), 0}},
    };
    // A member's world position: the group's pose applied to the member's place in it.
    auto memberAt = [](TVisibleSolid* group, int i) {
        // The cast is not checked here, so callers must first assert that the solid is a compound,
        // as the loop below does.
        auto* compound = dynamic_cast<TCompoundShape*>(group);
        double p[3];
        compound->GetMember(i)->GetPositionArray(p);
        t_quaternion q;
        group->GetQuaternion(&q);
        RotatePointByQuaternion(p[0], p[1], p[2], q);
        double g[3];
        // The group's position is added after the rotation. Added before, it would be swung round
        // the origin together with the member's offset.
        group->GetPositionArray(g);
        return t_vector3(p[0] + g[0], p[1] + g[1], p[2] + g[2]);
    };
    for (const std::vector<Member>& members : groups)
    {
        ASSERT_NE(OpenNew(), nullptr);
        std::vector<TVisibleObject*> sources;
        for (const Member& m : members)
        {
            AddSolid(m.shape);
            // A new solid goes to the end of the list, so the last index is the one just added.
            TVisibleSolid* s = world->GetSolidManager()->GetSolid(Solids() - 1);
            s->SetPosition(m.at[0], m.at[1], m.at[2]);
            s->SetRotation(0, 0, m.rz * 3.141592653589793 / 180);
            s->StoreInitialState();
            s->UpdateDisplayPose();
            sources.push_back(s);
        }
        Select(sources);
        Command(ID_ADD_GROUP);
        ASSERT_EQ(Solids(), 1);
        const wxString path = m_home + "/group.drx";
        ASSERT_TRUE(world->Save(path, false));
        // Pass 0 checks the group in the open model, then closes it and opens the file saved
        // above; pass 1 repeats the same checks on what was loaded.
        for (int pass = 0; pass < 2; ++pass)
        {
            SCOPED_TRACE(pass ? "reopened" : "grouped");
            TVisibleSolid* group = world->GetSolidManager()->GetSolid(0);
            auto* compound = dynamic_cast<TCompoundShape*>(group);
            ASSERT_NE(compound, nullptr);
            ASSERT_EQ(compound->GetMemberCount(), static_cast<int>(members.size()));
            // Members keep their list order; each is compared with its source.
            for (size_t i = 0; i < members.size(); ++i)
            {
                const t_vector3 at = memberAt(group, static_cast<int>(i));
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(at[k], members[i].at[k], 1e-9) << "member " << i << " axis " << k;
                // Its x axis, turned by its own rotation and then the group's.
                double x = 1, y = 0, z = 0;
                t_quaternion own, whole;
                compound->GetMember(static_cast<int>(i))->GetQuaternion(&own);
                group->GetQuaternion(&whole);
                RotatePointByQuaternion(x, y, z, own);
                RotatePointByQuaternion(x, y, z, whole);
                // The x axis turned by the angle rz about z is (cos rz, sin rz, 0), about (0.866,
                // 0.5, 0) for 30 degrees. The member's own rotation has to come before the
                // group's, since it is expressed inside the group.
                const double rz = members[i].rz * 3.141592653589793 / 180;
                EXPECT_NEAR(x, std::cos(rz), 1e-9) << "member " << i;
                EXPECT_NEAR(y, std::sin(rz), 1e-9) << "member " << i;
                EXPECT_NEAR(z, 0, 1e-9) << "member " << i;
            }
            if (pass == 0)
            {
                // Closing may ask questions, so two "no" answers are queued before it.
                prompter.boxAnswers = {wxNO, wxNO};
                frame->CloseSimulation();
                ASSERT_TRUE(frame->OpenSimulation(path, 1, false));
                // The closed model's world must not be used any more, so the pointer is taken
                // again; the group and compound are looked up afresh at the top of each pass for
                // the same reason.
                world = frame->GetCurrentWorld();
            }
        }
        prompter.boxAnswers = {wxNO, wxNO};
        frame->CloseSimulation();
        // Each set of members gets its own frame, so this one is taken down before the next
        // OpenNew.
        DestroyFrame();
    }
}

TEST_F(AddCommandTest, GroupExportAndImportKeepTheWorkingDirectory)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(CUBE);
    AddSolid(SPHERE);
    // The sphere added last is still selected, so giving the cube an order makes two selected
    // solids, enough for a group.
    world->GetSolidManager()->GetSolid(0)->SetSelectionOrder(2);
    world->UpdateSelection();
    ASSERT_EQ(world->CountSelectedSolids(), 2);
    Command(ID_ADD_GROUP);
    ASSERT_EQ(Solids(), 1);
    EXPECT_EQ(world->GetSolidManager()->GetSolid(0)->GetShapeType(), 9);

    // Right after grouping, the new compound is the selection the export takes.
    const wxString cwd = wxGetCwd();
    // The name is given without an extension; the export adds .oml, as the check after it shows.
    prompter.fileAnswers = {frame->GetObjectFolder() + "/pair"};
    Command(ID_EXPORT_GROUP);
    EXPECT_TRUE(wxFileExists(frame->GetObjectFolder() + "/pair.oml"));
    EXPECT_EQ(wxGetCwd(), cwd);

    prompter.fileAnswers = {frame->GetObjectFolder() + "/pair.oml"};
    Command(ID_IMPORT_GROUP);
    // An imported group counts as one solid, so the model now holds two compounds.
    EXPECT_EQ(Solids(), 2);
    EXPECT_EQ(wxGetCwd(), cwd);

    prompter.fileAnswers = {m_home + "/missing.oml"};
    Command(ID_IMPORT_GROUP);
    EXPECT_TRUE(log.Has(wxLOG_Error, "Error importing object"));

    world->UpdateSelection();
    Command(ID_REMOVE_GROUP);
    // Only one compound is taken apart: it gives way to its two members while the other stays, so
    // 2 - 1 + 2 = 3.
    EXPECT_EQ(Solids(), 3);
}

// A data file that passes the check becomes one data geometry, selected alone, that
// plays the file from its first row; a file without a row leaves it at the
// new-object position; undo takes it back.
TEST_F(AddCommandTest, DataFileBecomesAGeometryThatPlaysIt)
{
    // A new-object position that matches no row of the data files, so the test can tell whether a
    // geometry was placed by its file or by this default.
    GetAppSettings().newPx = 5;
    GetAppSettings().newPy = 5;
    GetAppSettings().newPz = 5;
    ASSERT_NE(OpenNew(), nullptr);
    const wxString bad = m_home + "/bad.txt", good = m_home + "/good.txt",
                   header = m_home + "/header.txt";
    // A row needs eight columns: a time, a position and a quaternion with w first, as the header
    // file spells out. This one has three, so the file fails the check and nothing is added.
    WriteText(bad, "1\t2\t3\n");
    WriteText(good, "0\t1\t2\t3\t1\t0\t0\t0\n10\t11\t2\t3\t1\t0\t0\t0\n");
    WriteText(header, "t\tx\ty\tz\tqw\tqx\tqy\tqz\n");
    prompter.fileAnswers = {bad};
    Command(ID_ADD_GEOMETRY_FROM_FILE);
    EXPECT_EQ(Geometries(), 0);

    // Gives the model another selected object, so a selection count of 1 further down shows that
    // the data geometry replaced it in the selection.
    AddSolid(BOX);
    const int undoBefore = world->GetUndoCount();
    prompter.fileAnswers = {good};
    Command(ID_ADD_GEOMETRY_FROM_FILE);
    Idle();
    EXPECT_FALSE(log.Has(wxLOG_Error, "Unable to add solid object"));
    ASSERT_EQ(Geometries(), 1);
    EXPECT_EQ(world->GetUndoCount(), undoBefore + 1);
    TGeometry* g = world->GetGeometryManager()->GetGeometry(0)->GetGeometry();
    EXPECT_EQ(g->GetGeoType(), GEO_TYPE_DATA);
    EXPECT_EQ(world->GetSelectionCount(true), 1);
    EXPECT_EQ(world->GetGeometryManager()->GetSelectedGeometryCount(), 1);
    double x, y, z;
    g->GetPosition(x, y, z);
    // The first row is time 0 at position (1, 2, 3).
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(z, 3);
    // The rows put x at 1 for time 0 and at 11 for time 10. A value strictly between them shows
    // that playback has started, fills in between rows and has not reached the end.
    for (int i = 0; i < 5; ++i)
        Command(ID_NEXT_FRAME);
    g->GetPosition(x, y, z);
    EXPECT_GT(x, 1);
    EXPECT_LT(x, 11);
    Command(wxID_UNDO);
    EXPECT_EQ(Geometries(), 0);
    EXPECT_EQ(Solids(), 1);

    // The column titles pass the check but hold no data row, so the geometry stays at the
    // new-object position of 5.
    prompter.fileAnswers = {header};
    Command(ID_ADD_GEOMETRY_FROM_FILE);
    ASSERT_EQ(Geometries(), 1);
    world->GetGeometryManager()->GetGeometry(0)->GetGeometry()->GetPosition(x, y, z);
    EXPECT_DOUBLE_EQ(x, 5);
    EXPECT_DOUBLE_EQ(z, 5);
}

TEST_F(AddCommandTest, WithoutAWorldOrWhileRunningNothingIsAdded)
{
    // A frame with no model open: each command must return without a world to work on. No caption
    // recorded means that no choice dialog was shown either.
    MakeFrame();
    const int ids[] = {ID_ADD_SOLID, ID_ADD_GEOMETRY, ID_ADD_LAST_OBJECT, ID_ADD_GROUND, ID_ADD_COORD,
                       ID_ADD_GEOMETRY_FROM_FILE, ID_ADD_VRPN_GEOMETRY, ID_ADD_OSC_GEOMETRY, ID_ADD_GROUP,
                       ID_REMOVE_GROUP, ID_EXPORT_GROUP, ID_IMPORT_GROUP, ID_SHOW_ALL_OBJECTS,
                       ID_ADD_JOINT, ID_ADD_CONSTRAINT, ID_RESET_CONSTRAINT};
    for (int id : ids)
        Command(id);
    EXPECT_TRUE(prompter.choiceCaptions.empty());

    ASSERT_TRUE(frame->OpenSimulation(wxString(), 1, false));
    world = frame->GetCurrentWorld();
    // Now there is a world, but a running simulation must block the same commands.
    world->SetRunning(true);
    for (int id : ids)
        Command(id);
    world->SetRunning(false);
    EXPECT_TRUE(prompter.choiceCaptions.empty());
    // None of the three counts can be negative, so a sum of 0 means that each is 0.
    EXPECT_EQ(Solids() + Geometries() + Constraints(), 0);
}

TEST_F(AddCommandTest, JointAndConstraintBetweenTwoSolids)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(CUBE);
    // The frame goes to the solid just added, so the command is given once after each solid and
    // both end up with one.
    Command(ID_ADD_COORD);
    AddSolid(BOX);
    Command(ID_ADD_COORD);
    ASSERT_NE(SolidFrame(0), nullptr);
    ASSERT_NE(SolidFrame(1), nullptr);

    // One frame: a joint to the world is offered.
    SelectFrames({SolidFrame(0)});
    // No joint answer is queued, so the dialog opens, is cancelled and leaves the constraint count
    // at 0.
    Command(ID_ADD_JOINT);
    EXPECT_EQ(prompter.choiceCaptions.back(), "Joint between body and World");
    EXPECT_EQ(Constraints(), 0);

    SelectFrames({SolidFrame(0), SolidFrame(1)});
    // Read after the cancelled joint, so the counts below cover only the joint and the constraint
    // that are really added.
    const int snapshots = world->GetUndoCount();
    prompter.jointAnswers = {0};
    Command(ID_ADD_JOINT);
    EXPECT_EQ(prompter.choiceCaptions.back(), "Joint between two bodies");
    ASSERT_EQ(Constraints(), 1);
    EXPECT_EQ(world->GetUndoCount(), snapshots + 1);
    EXPECT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_CONSTRAINT);
    Idle();
    EXPECT_TRUE(FindItem("Constraints {1}").IsOk());

    // A constraint on the same frames takes exactly one snapshot too.
    SelectFrames({SolidFrame(0), SolidFrame(1)});
    // An answer serves one dialog, so it is queued again for the second command.
    prompter.jointAnswers = {0};
    Command(ID_ADD_CONSTRAINT);
    EXPECT_EQ(prompter.choiceCaptions.back(), "Add Constraint");
    ASSERT_EQ(Constraints(), 2);
    EXPECT_EQ(world->GetUndoCount(), snapshots + 2);
    Idle();
    EXPECT_TRUE(FindItem("Constraints {2}").IsOk());

    // Reset to default works on the single selected constraint.
    Command(ID_RESET_CONSTRAINT);
    EXPECT_EQ(frame->GetObjectPage(), DravixFrame::PAGE_CONSTRAINT);

    // The first undo already removes the second constraint, so the reset before it cannot have
    // taken a snapshot of its own.
    Command(wxID_UNDO);
    EXPECT_EQ(Constraints(), 1);
    Command(wxID_UNDO);
    EXPECT_EQ(Constraints(), 0);
}

TEST_F(AddCommandTest, ConstraintFromAGeometryFrameShowsNoDialog)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddGeometry(CUBE);
    Command(ID_ADD_COORD);
    TGeometryManager* geometries = world->GetGeometryManager();
    ASSERT_EQ(geometries->GetCoordCount(), 1);
    SelectFrames({geometries->GetCoord(0)});
    // AddGeometry has already recorded a caption, so the check compares with the number so far
    // instead of expecting an empty list.
    const size_t asked = prompter.choiceCaptions.size();
    Command(ID_ADD_CONSTRAINT);
    EXPECT_EQ(prompter.choiceCaptions.size(), asked);
    EXPECT_TRUE(log.Has(wxLOG_Message, "The first coord must be attached to a solid object"));
}

TEST_F(AddCommandTest, RulesFollowTheSelection)
{
    ASSERT_NE(OpenNew(), nullptr);
    AddSolid(CUBE);
    Command(ID_ADD_COORD);
    AddSolid(BOX);
    AddGeometry(SPHERE);
    // Asks for a command's rule without running the command, so the model stays as it is between
    // checks.
    auto enabled = [&](int id) { return frame->EvaluateCommand(id).enabled; };
    // Works like SelectFrames but takes solids, geometries and frames alike, which the mixed
    // selections here need.
    auto select = [&](std::vector<TVisibleObject*> objects) {
        world->ClearSelection();
        int order = 1;
        for (TVisibleObject* o : objects)
            o->SetSelectionOrder(order++);
        world->UpdateSelection();
    };
    TVisibleSolid* cube = world->GetSolidManager()->GetSolid(0);
    TVisibleSolid* box = world->GetSolidManager()->GetSolid(1);
    TVisibleObject* sphere = world->GetGeometryManager()->GetGeometry(0);

    select({cube, box});
    EXPECT_TRUE(enabled(ID_ADD_GROUP));
    EXPECT_FALSE(enabled(ID_ADD_COORD));
    EXPECT_FALSE(enabled(wxID_DELETE));
    EXPECT_TRUE(enabled(wxID_COPY));
    // A geometry among the selected objects is enough to rule out grouping, though the two solids
    // alone allowed it.
    select({cube, box, sphere});
    EXPECT_FALSE(enabled(ID_ADD_GROUP));

    // A frame alone may be cut and deleted, not copied; it may take a joint.
    select({SolidFrame(0)});
    EXPECT_TRUE(enabled(wxID_CUT));
    EXPECT_TRUE(enabled(wxID_DELETE));
    EXPECT_FALSE(enabled(wxID_COPY));
    EXPECT_FALSE(enabled(wxID_DUPLICATE));
    EXPECT_TRUE(enabled(ID_ADD_JOINT));
    // Nothing has been copied so far; the copy of the sphere below is what turns paste on.
    EXPECT_FALSE(enabled(wxID_PASTE));

    select({sphere});
    EXPECT_TRUE(enabled(ID_ADD_COORD));
    Command(wxID_COPY);
    EXPECT_TRUE(enabled(wxID_PASTE));

    select({cube, box});
    Command(ID_ADD_GROUP);
    // Grouping replaced the cube and the box, so index 0 is now the compound and the earlier
    // pointers to them are not used again.
    select({world->GetSolidManager()->GetSolid(0)});
    EXPECT_TRUE(enabled(ID_REMOVE_GROUP));
    EXPECT_TRUE(enabled(ID_EXPORT_GROUP));
    // The selection does not change here, so ungrouping, allowed a moment ago, is refused only
    // because the simulation runs.
    world->SetRunning(true);
    EXPECT_FALSE(enabled(ID_REMOVE_GROUP));
    EXPECT_FALSE(enabled(wxID_CUT));
    world->SetRunning(false);
}
