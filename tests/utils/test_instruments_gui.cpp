// The instrument windows on screen (under Xvfb): a graph draws its curve, the
// windows follow their records and closing one removes its record, a slider writes
// or queues its value, the table's Add extrapolates, the text window keeps what is typed.
#include "gui_fixture.h"
#include "instrument_fixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include <wx/aui/framemanager.h>
#include <wx/clipbrd.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/image.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "utils/GraphWindow.h"
#include "utils/SliderWindow.h"
#include "utils/TableWindow.h"
#include "utils/TextWindow.h"

namespace
{
// Joins two fixtures: GuiTest prepares the display, and a held InstrumentTest supplies the world.
// Each test gets a fresh frame, pane manager and world, and the tear-down takes them apart in an
// order that leaves no window pointing at a destroyed world.
class InstrumentGui : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // A skip in the base set-up returns only from that function, so it has to be asked for
        // here. The frame then stays null, which tells TearDown that there is nothing to undo.
        if (IsSkipped())
            return;
        fixture.reset(new Holder);
        frame = new wxFrame(nullptr, wxID_ANY, "instruments", wxDefaultPosition, wxSize(800, 600));
        manager = new wxAuiManager(frame);
        frame->Show();
    }
    void TearDown() override
    {
        if (!frame)
            return;
        DestroyOrphanInstrumentWindows(manager, nullptr); // the windows go before their world
        // The manager has to let go of the frame while the frame still exists, so UnInit and the
        // delete come before Destroy.
        manager->UnInit();
        delete manager;
        frame->Destroy();
        // Destroy only schedules the deletion of a top-level window. Handling the pending events
        // here lets it happen while the world is still there.
        ProcessPendingEvents();
        fixture.reset();
    }

    // InstrumentTest is itself a test class, so it needs a TestBody before it can be instantiated.
    // The test runner never sees this object, hence the constructor runs SetUp itself.
    struct Holder : InstrumentTest
    {
        void TestBody() override {}
        Holder() { SetUp(); }
    };
    dynamic_world* World() { return fixture->world.get(); }
    // The world hands the record back as its base type; the cast restores the type that was passed
    // in.
    template <class R> R* Add(R* r) { return static_cast<R*>(World()->AddWindowRecord(r)); }

    std::unique_ptr<Holder> fixture;
    wxFrame* frame = nullptr;
    wxAuiManager* manager = nullptr;
};

// Counts exact matches only, so shades blended at the edge of a line are left out. Each comparison
// adds 0 or 1.
int CountPixels(const wxImage& image, unsigned char r, unsigned char g, unsigned char b)
{
    int n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            n += image.GetRed(x, y) == r && image.GetGreen(x, y) == g && image.GetBlue(x, y) == b;
    return n;
}
}

// Records y = t at 21 times from 0 to 2, paints it into a bitmap and looks for the curve at a
// position worked out separately from the record's own scales.
TEST_F(InstrumentGui, AGraphDrawsItsCurveWhereTheScalesPutIt)
{
    auto* record = Add(new TGraphRecord());
    record->graphLevel = 10;
    record->SetFormulaX("time");
    record->SetFormulaY(0, "time");
    record->channels[1] = record->channels[2] = record->channels[3] = false;
    for (int i = 0; i <= 20; ++i)
    {
        // The formulas read the global time, so it must be set before UpdateGraphs evaluates them
        // for that step.
        mpSetTimeFrame(i * 0.1, i);
        World()->UpdateGraphs(i, i * 0.1);
    }
    mpSetTimeFrame(0, 0);
    record->displayTime = 0; // the whole recording
    auto* graph = dynamic_cast<TGraphWindow*>(CreateInstrumentWindow(frame, manager, World(), record));
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(manager->GetPane(graph).IsOk());

    wxBitmap bitmap(320, 240);
    {
        // The inner scope ends the memory DC and so releases the bitmap, which must happen before
        // it is converted to an image.
        wxMemoryDC dc(bitmap);
        graph->Render(dc, wxSize(320, 240));
    }
    const wxImage image = bitmap.ConvertToImage();
    EXPECT_GT(CountPixels(image, 255, 0, 0), 200) << "a red polyline of 2 pixels' width";
    // The curve y = t passes through its middle sample at the scales of the paint.
    const int px = GraphXToPixel(*record, 1.0);
    // Floor of x + 0.5 rounds to the nearest pixel on both sides of zero. The term is subtracted
    // because pixel rows count downwards while values grow upwards.
    const int py = record->offsetY - static_cast<int>(std::floor(record->scaleY * (1.0 - record->offsetYValue) + 0.5));
    bool red = false;
    // The search covers one pixel to each side, because a line two pixels wide cannot be centred
    // on a single pixel.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            red = red || (image.GetRed(px + dx, py + dy) == 255 && image.GetGreen(px + dx, py + dy) < 64 &&
                          image.GetBlue(px + dx, py + dy) < 64);
    EXPECT_TRUE(red) << "no curve at (" << px << ", " << py << ")";

    // Only the type changes between the two paints, so the drop below the same bound of 200 red
    // pixels comes from the missing polyline.
    record->graphType = 0; // "Values": text only, no polyline
    wxBitmap values(320, 240);
    {
        wxMemoryDC dc(values);
        graph->Render(dc, wxSize(320, 240));
    }
    EXPECT_LT(CountPixels(values.ConvertToImage(), 255, 0, 0), 200);
}

// Checks the reduction of a long recording in three ways: the number of points, equality with a
// reading sample by sample, and the pixels covered compared with a line through all the samples.
TEST_F(InstrumentGui, ALongRecordingIsDrawnWithAFewPointsPerColumnAndTheSamePixels)
{
    // 100000 noisy samples over 10 s, far more than the plot has columns.
    auto* record = Add(new TGraphRecord());
    record->channels[1] = record->channels[2] = record->channels[3] = false;
    const int n = 100000;
    // A fixed seed gives the same noise on each run. The unsigned arithmetic wraps at 32 bits,
    // which is well defined.
    uint32_t seed = 12345;
    for (int i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double t = i * 1e-4;
        // The shifted seed has 24 bits, so the quotient lies in [0, 1) and the noise within 0.15
        // of the sine. Every 5000th sample adds a spike of 1.5, 20 in all, which a reduction that
        // merely skipped samples would lose.
        const double values[4] = {std::sin(t * 3.0) + 0.3 * ((seed >> 8) / 16777216.0 - 0.5) + (i % 5000 == 0 ? 1.5 : 0.0),
                                  0, 0, 0};
        // The time is passed as the X value too, so the later switch to the X axis plots the same
        // curve.
        record->AppendSample(t, i, t, values);
    }
    // Samples appended directly do not pass through a world step, so the times are set by hand,
    // ending at 99999 * 1e-4 = 9.9999. They have to be in place before the ranges are computed.
    record->timeStep = 1e-4;
    record->currentTime = record->lastTime = (n - 1) * 1e-4;
    record->cursor = n / 2;
    record->displayTime = 0; // the whole recording
    record->ComputeRanges();
    auto* graph = dynamic_cast<TGraphWindow*>(CreateInstrumentWindow(frame, manager, World(), record));
    ASSERT_NE(graph, nullptr);

    const wxSize size(400, 300);
    GraphPicture picture;
    graph->TakePicture(size, picture);
    // Both edges belong to the plot, hence the + 1: from 40 to 389 there are 350 columns, which
    // would allow at most 1400 points for the 100000 samples.
    const int columns = picture.layout.right - picture.layout.left + 1;
    EXPECT_GT(picture.points[0].size(), static_cast<size_t>(columns)) << "every column is drawn";
    EXPECT_LE(picture.points[0].size(), static_cast<size_t>(4 * columns)) << "at most four points per column";
    EXPECT_TRUE(picture.points[1].empty()) << "hidden channels draw nothing";
    // Read through the block summaries or sample by sample: the same points.
    auto bySample = [&](GraphPicture& p) {
        // The lock lives outside the two callbacks because one takes it and the other releases it.
        // The first also hands out the record, so the record is only reached with the data lock
        // held. Should the second not run, the guard still unlocks when it goes out of scope.
        std::unique_lock<DataMutex> guard;
        TakeGraphPicture(
            [&] {
                guard = std::unique_lock<DataMutex>(World()->GetDataMutex());
                return record;
            },
            [&] { guard.unlock(); }, size.x, size.y, p, false);
    };
    GraphPicture timeBySample;
    bySample(timeBySample);
    EXPECT_EQ(picture.points[0], timeBySample.points[0]);
    // The X axis (X values instead of times) reads the blocks as well.
    record->useTime = false;
    // The X values have a range of their own, which has to be computed before a picture on that
    // axis is taken.
    record->ComputeXRange();
    GraphPicture xAxis, xBySample;
    graph->TakePicture(size, xAxis);
    bySample(xBySample);
    EXPECT_EQ(xAxis.points[0], xBySample.points[0]);
    EXPECT_LE(xAxis.points[0].size(), static_cast<size_t>(4 * columns));
    // Back to times, because both paints below and the hand-made polyline place the samples by
    // time.
    record->useTime = true;

    wxBitmap reduced(size.x, size.y);
    {
        wxMemoryDC dc(reduced);
        graph->Render(dc, size);
    }
    // The same paint with a line through every sample drawn over it covers no more.
    wxBitmap full(size.x, size.y);
    {
        wxMemoryDC dc(full);
        // The polyline needs the offsets and scales of this paint, so it is built after Render and
        // not before.
        graph->Render(dc, size);
        std::vector<wxPoint> every;
        for (int i = 0; i < n; ++i)
            every.emplace_back(record->offsetX + static_cast<int>(std::floor(record->scaleX * (i * 1e-4 - record->offsetTValue) + 0.5)),
                               record->offsetY - static_cast<int>(std::floor(record->scaleY * (record->GetSample(0, i) - record->offsetYValue) + 0.5)));
        // The pen matches the curve's colour and width, so any additional red pixel is one the
        // reduced drawing missed.
        dc.SetPen(wxPen(wxColour(255, 0, 0), 2, wxPENSTYLE_SOLID));
        dc.DrawLines(static_cast<int>(every.size()), every.data());
    }
    const int drawn = CountPixels(reduced.ConvertToImage(), 255, 0, 0);
    const int all = CountPixels(full.ConvertToImage(), 255, 0, 0);
    // Without this lower bound two blank pictures would pass the comparison below. The tolerance
    // there is 2 percent: with 5000 pixels in all, 100 may be missing.
    EXPECT_GT(drawn, 1000);
    EXPECT_LE(all - drawn, all / 50) << drawn << " of " << all << " pixels";
}

// Painting and recording run on different threads here. The record starts 5 samples short of its
// first chunk's end, so the 200 samples waited for are certain to cross into a new chunk during
// the run.
TEST_F(InstrumentGui, AGraphPaintsWhileTheWorkerRecordsPastItsReserve)
{
    auto* record = Add(new TGraphRecord());
    record->objectType = 2; // the second solid
    record->objectId = 1;
    record->displayTime = 0;
    // Filled up to a few samples below the first chunk's end, at times before the
    // run's, so the worker's appends start a new chunk while the window paints.
    const int filled = TGraphRecord::kFirstChunk - 5;
    const double values[4] = {0.5, 0.5, 0.5, 0.5};
    for (int i = 0; i < filled; ++i)
        record->AppendSample(-10.0 + i * 1e-4, i, -10.0 + i * 1e-4, values);
    // The record's times must agree with the samples filled in by hand, which end just before -10
    // + filled * 1e-4, well below the times the run adds.
    record->lastTime = record->currentTime = -10.0 + (filled - 1) * 1e-4;
    record->timeStep = 1e-4;
    record->ComputeRanges();
    auto* graph = dynamic_cast<TGraphWindow*>(CreateInstrumentWindow(frame, manager, World(), record));
    ASSERT_NE(graph, nullptr);

    dynamic_world* world = World();
    ASSERT_TRUE(world->Create());
    ASSERT_TRUE(world->RunWorker());
    world->Start();
    // The deadline keeps a worker that never records from hanging the test; the checks after the
    // loop then report it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int count = 0;
    int paints = 0;
    wxBitmap bitmap(320, 240);
    do
    {
        {
            wxMemoryDC dc(bitmap);
            graph->Render(dc, wxSize(320, 240));
        }
        ++paints;
        // The count changes on the worker's thread, so it is read under the data lock. The lock is
        // taken after the paint and released at the end of the loop body, which leaves the worker
        // free to record between rounds.
        std::lock_guard<DataMutex> lock(world->GetDataMutex());
        count = record->GetSampleCount();
    } while ((count < filled + 200 || paints < 5) && std::chrono::steady_clock::now() < until);
    world->Stop();
    EXPECT_TRUE(world->Close());
    EXPECT_GE(count, filled + 200) << "the worker recorded past the reserve";
    EXPECT_GE(paints, 5);
}

// The window's Copy and Export give the record's text, also while the worker records
// into it: they format a snapshot taken under the data lock, not the live record.
TEST_F(InstrumentGui, AGraphCopiesAndExportsItsDataWhileTheWorkerRecords)
{
    auto* record = Add(new TGraphRecord());
    record->caption = "Run";
    record->objectType = 2;
    record->objectId = 1;
    const double values[4] = {0.5, 0.25, 0.125, 1.5};
    const int filled = 3000;
    for (int i = 0; i < filled; ++i)
        record->AppendSample(-10.0 + i * 1e-3, i, -10.0 + i * 1e-3, values);
    record->lastTime = record->currentTime = -10.0 + (filled - 1) * 1e-3;
    auto* graph = dynamic_cast<TGraphWindow*>(CreateInstrumentWindow(frame, manager, World(), record));
    ASSERT_NE(graph, nullptr);

    InstrumentTempFolder folder;
    // Export puts the record's caption into the file name: "run.txt" with the caption "Run"
    // becomes "run_Run.txt".
    const wxString file = folder.Path("run_Run.txt");
    ASSERT_TRUE(graph->Export(folder.Path("run.txt")));
    // No worker runs yet, so the live record can be formatted here and compared exactly. Once the
    // run has started, such a comparison would race with new samples.
    EXPECT_EQ(ReadAll(file), record->BuildExportText().ToStdString());
    ASSERT_TRUE(graph->CopyData());
    // Another program may hold the clipboard. In that case only the comparison is left out, while
    // CopyData itself has already been checked.
    if (wxTheClipboard->Open())
    {
        wxTextDataObject text;
        if (wxTheClipboard->GetData(text))
        {
            EXPECT_EQ(text.GetText(), record->BuildClipboardText());
        }
        wxTheClipboard->Close();
    }

    dynamic_world* world = World();
    ASSERT_TRUE(world->Create());
    ASSERT_TRUE(world->RunWorker());
    world->Start();
    // Each copy formats the whole record while the worker goes on recording, so a slow
    // copy makes the next one longer: past a bound the loop ends, or on a loaded machine
    // the record would grow faster than the copies format it.
    const int bound = filled + 20000;
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(graph->Export(folder.Path("run.txt")));
        EXPECT_TRUE(graph->CopyData());
        // The lock is taken only after both calls have returned, because they take the same data
        // lock for their snapshot.
        std::lock_guard<DataMutex> lock(world->GetDataMutex());
        if (record->GetSampleCount() > bound)
            break;
    }
    world->Stop();
    EXPECT_TRUE(world->Close());
    const std::string last = ReadAll(file);
    // How many samples the run adds depends on the machine, so only a lower bound can be checked:
    // at least one line for each of the 3000 samples filled in beforehand.
    EXPECT_GE(std::count(last.begin(), last.end(), '\n'), filled) << "every sample recorded before the export";
}

// Records and windows are tied in both directions. Closing a window removes its record at once,
// while a record removed by the world leaves its window standing until
// DestroyOrphanInstrumentWindows is called.
TEST_F(InstrumentGui, ClosingAWindowRemovesItsRecordAndWindowsFollowTheirRecords)
{
    auto* graph = CreateInstrumentWindow(frame, manager, World(), Add(new TGraphRecord()));
    auto* text = CreateInstrumentWindow(frame, manager, World(), Add(new TTextRecord()));
    ASSERT_TRUE(graph && text);
    EXPECT_EQ(World()->CountGraphWindows(), 1);
    graph->Close();
    EXPECT_EQ(World()->CountGraphWindows(), 0) << "the record goes with the window";
    ProcessPendingEvents();

    // The world drops a record (its object was deleted): the window goes at the next clean-up.
    auto* bound = Add(new TSliderRecord());
    bound->objectType = 1;
    bound->objectId = 1;
    CreateInstrumentWindow(frame, manager, World(), bound);
    EXPECT_EQ(World()->DeleteWindowRecordsOf(WINDOW_SLIDER, 1, 1), 1);
    // Given a world, the call removes only windows whose record is gone, here just the slider's.
    // The tear-down passes null instead to remove them all.
    EXPECT_EQ(DestroyOrphanInstrumentWindows(manager, World()), 1);
    ProcessPendingEvents();

    // Records without windows (a load) get them.
    Add(new TInputRecord());
    EXPECT_EQ(CreateMissingInstrumentWindows(frame, manager, World()), 1);
    // The second call finds a window for each record and creates none, so it can be repeated after
    // a load without doubling windows.
    EXPECT_EQ(CreateMissingInstrumentWindows(frame, manager, World()), 0);
    NumberInstrumentWindows(manager);
    // Numbers count within a kind: the only input gets 0 although a text window is open as well.
    EXPECT_EQ(World()->GetWindowRecord(WINDOW_INPUT, 0)->id, 0);
    EXPECT_TRUE(text->HasRecord());
}

// The same drag takes two paths: with the world stopped the value reaches the solid at once, and
// during a run it waits for the next step.
TEST_F(InstrumentGui, ASliderWritesWhenStoppedAndQueuesWhileRunning)
{
    auto* record = Add(new TSliderRecord());
    record->objectType = 1;
    record->objectId = 1;
    auto* slider = static_cast<TSliderWindow*>(CreateInstrumentWindow(frame, manager, World(), record));
    slider->SetProperty(4);
    slider->SetRange(50, 0, 100);
    EXPECT_EQ(slider->GetSlider()->GetValue(), 500);
    EXPECT_EQ(slider->GetCaption(), " - Restitution");

    // Sends the scroll event straight to the window's handler, with the position carried in the
    // event. Over the range 0 to 100, position 250 of 1000 means 25 and 750 means 75.
    auto drag = [&](int position) {
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, slider->GetSliderId(), position);
        event.SetEventObject(slider->GetSlider());
        slider->GetEventHandler()->ProcessEvent(event);
    };
    drag(250);
    EXPECT_DOUBLE_EQ(fixture->Solid(1)->GetProperty(4), 25);
    EXPECT_EQ(slider->GetTextField()->GetValue(), "25");

    World()->SetRunning(true);
    drag(750);
    EXPECT_DOUBLE_EQ(fixture->Solid(1)->GetProperty(4), 25) << "queued, not written during the run";
    World()->UpdateTablesAndSwitches(0.01);
    EXPECT_DOUBLE_EQ(fixture->Solid(1)->GetProperty(4), 75);
    World()->SetRunning(false);

    // ChangeValue sends no text event, so the window reacts only to the Enter event that follows.
    slider->GetTextField()->ChangeValue("abc");
    wxCommandEvent enter(wxEVT_TEXT_ENTER, TSliderWindow::kTextId);
    slider->GetEventHandler()->ProcessEvent(enter);
    EXPECT_EQ(slider->GetTextField()->GetValue(), "75") << "text that is not a number shows the value again";
    slider->GetTextField()->ChangeValue("150");
    slider->GetEventHandler()->ProcessEvent(enter);
    EXPECT_EQ(slider->GetTextField()->GetValue(), "150");
    // 150 lies above the maximum of 100: the field keeps what was typed, but the slider's value
    // remains 75.
    EXPECT_DOUBLE_EQ(slider->GetValue(), 75);

    // The orientation follows the longer side. The size events have to be handled before it is
    // asked for.
    slider->SetSize(100, 300);
    ProcessPendingEvents();
    EXPECT_TRUE(slider->IsVertical());
    slider->SetSize(300, 100);
    ProcessPendingEvents();
    EXPECT_FALSE(slider->IsVertical());
}

TEST_F(InstrumentGui, TableAddAndCellEditsReachTheRecord)
{
    auto* record = Add(new TTableRecord());
    record->cells = {{"0", "2"}, {"0.5", "3"}};
    auto* table = static_cast<CTableWindow*>(CreateInstrumentWindow(frame, manager, World(), record));
    table->AddRows();
    ASSERT_EQ(table->GetGrid()->GetNumberRows(), 3);
    EXPECT_EQ(table->GetGrid()->GetCellValue(2, 0), "1");
    EXPECT_EQ(table->GetGrid()->GetCellValue(2, 1), "4");
    // A cell set from code raises no edit event, unlike one typed by the user, so the grid is
    // carried over to the record explicitly.
    table->GetGrid()->SetCellValue(1, 1, "8");
    table->SyncRowsFromGrid();
    EXPECT_DOUBLE_EQ(record->rows[1].second, 8);

    // The times are now 0, 0.5 and 1, so at 1.5 row 2 is current. The world changes only the
    // record; the grid shows it after RefreshFromRecord.
    World()->UpdateTablesAndSwitches(1.5);
    table->RefreshFromRecord();
    EXPECT_TRUE(table->GetGrid()->IsInSelection(2, 0)) << "the current row is highlighted";

    // Removing every row leaves nothing to drive the property.
    table->GetGrid()->ClearSelection();
    while (table->GetGrid()->GetNumberRows() > 0)
        table->RemoveRows();
    EXPECT_EQ(record->GetRowCount(), 0);
    EXPECT_TRUE(record->rows.empty());
}

TEST_F(InstrumentGui, TheTextWindowKeepsItsTextAndFontInTheRecord)
{
    auto* record = Add(new TTextRecord());
    auto* text = static_cast<CTextWindow*>(CreateInstrumentWindow(frame, manager, World(), record));
    EXPECT_NE(wxDynamicCast(text->FindWindow("text"), wxRichTextCtrl), nullptr) << "the text box is a rich text box";
    // SetValue raises a text event, which is how the record gets the text without an explicit
    // call.
    text->GetTextCtrl()->SetValue("Notes on the model");
    EXPECT_EQ(record->text, "Notes on the model");
    text->GetTextCtrl()->SetBackgroundColour(wxColour(10, 20, 30));
    // After this call the record holds the colour set on the control, so the control's background
    // is what counts here, and the record's font description is no longer empty.
    text->RefreshFromRecord();
    EXPECT_EQ(record->colour, (dvRGB{10, 20, 30}));
    EXPECT_FALSE(record->fontDesc.empty());
}
