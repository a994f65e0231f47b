// Graph records: recording per step, ranges, formula channels, cursor lookup, the
// scales of a "Curves" paint, the GRAPH element and the text export.
#include "instrument_fixture.h"

#include <chrono>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <wx/filename.h>

#include "utils/GraphWindow.h"

using Graph = InstrumentTest;

// The solid with id 1 stands at (1, 2, 3), so channel 1 reads 2.0 and channel 3 reads sqrt(1 + 4 +
// 9). A step is taken only when its time is past the last recorded one, so the two direct calls
// return false and leave the count at 2, with the cursor on the newest sample.
TEST_F(Graph, EachTickRecordsTheBoundSolidOnceAndOnlyForALaterTime)
{
    auto* g = Add(new TGraphRecord());
    g->objectType = 2;
    g->objectId = 1;
    g->graphLevel = 0;
    // UpdateGraphs takes the step first and the time second, RecordStep the time first and the
    // step second. Both pairs convert silently between int and double, so a swap would compile.
    world->UpdateGraphs(0, 0.0);
    world->UpdateGraphs(1, 0.02);
    EXPECT_FALSE(g->RecordStep(0.02, 1)) << "same time";
    EXPECT_FALSE(g->RecordStep(0.01, 1)) << "earlier time";
    ASSERT_EQ(g->GetSampleCount(), 2);
    EXPECT_EQ(g->names[0], "Px");
    EXPECT_EQ(g->names[3], "D");
    EXPECT_EQ(g->units[0], " (m)");
    EXPECT_DOUBLE_EQ(g->GetSample(1, 0), 2.0);
    EXPECT_DOUBLE_EQ(g->GetSample(3, 1), std::sqrt(14.0)) << "the fourth value is the length";
    EXPECT_DOUBLE_EQ(g->timeStep, 0.02);
    EXPECT_EQ(g->GetFrame(1), 1) << "the frame is kept beside the time";
    EXPECT_EQ(g->cursor, 1);

    world->ClearGraphs();
    EXPECT_EQ(g->GetSampleCount(), 0);
    EXPECT_EQ(g->names[0], "Px") << "names stay over a reset";
    // Time 0.0 lies before the 0.02 recorded above. It is accepted only because clearing also
    // forgets the last time, not just the samples.
    EXPECT_TRUE(g->RecordStep(0.0, 0)) << "a reset starts a new recording";
}

// The range starts from channel 0 alone, whether shown or not, and later follows the shown
// channels. With channel 0 hidden, the values 2, 3 and sqrt(14) are left, so the minimum moves
// from 1 to 2 and the maximum from 1 to about 3.74.
TEST_F(Graph, RangesFollowTheShownChannels)
{
    auto* g = Add(new TGraphRecord());
    g->objectType = 2;
    g->objectId = 1; // position (1, 2, 3)
    g->channels[0] = false;
    g->RecordStep(0.0, 0);
    EXPECT_DOUBLE_EQ(g->overallMin, 1.0) << "channel 0 even when hidden";
    EXPECT_DOUBLE_EQ(g->overallMax, 1.0);
    g->RecordStep(0.1, 1);
    g->RecordStep(0.2, 2);
    EXPECT_DOUBLE_EQ(g->overallMin, 2.0) << "the third sample recomputes from the shown channels";
    EXPECT_DOUBLE_EQ(g->overallMax, std::sqrt(14.0));
    for (bool& c : g->channels)
        c = false;
    // With no channel shown nothing narrows the start values, so the minimum stays above the
    // maximum. Code that reads the range must expect this inverted pair.
    g->ComputeRanges();
    EXPECT_DOUBLE_EQ(g->overallMin, 999999);
    EXPECT_DOUBLE_EQ(g->overallMax, -999999);
}

// Each case pairs an object kind and a level with the first channel's name and whether the fourth
// channel stays shown. Level 3 is the one case here that hides the fourth channel, and it is left
// out of the check for zeros.
TEST_F(Graph, QuantitiesWithoutAReaderRecordZerosAndKeepTheirNames)
{
    struct Case
    {
        int kind, level;
        const char* name0;
        bool channel3;
    };
    const Case cases[] = {{2, 6, "X", true}, {2, 9, "X", true}, {5, 2, "Ax", true}, {2, 3, "Rx", false}, {7, 0, "Px", true}};
    for (const Case& c : cases)
    {
        TGraphRecord g;
        // This record is a local one that was never added to the world, so it has to be told which
        // world to look its object up in.
        g.SetWorld(world.get());
        g.objectType = c.kind;
        g.objectId = 0;
        g.graphLevel = c.level;
        g.RecordStep(0.0, 0);
        g.RecordStep(0.1, 1);
        EXPECT_EQ(g.names[0], c.name0) << c.kind << "/" << c.level;
        EXPECT_EQ(g.channels[3], c.channel3) << c.kind << "/" << c.level;
        if (c.level != 3)
        {
            EXPECT_DOUBLE_EQ(g.GetSample(0, 1), 0.0) << c.kind << "/" << c.level;
        }
    }
}

// Formulas read the global time frame set by mpSetTimeFrame, so that call has to come before
// RecordStep. With the frame at 0.5, "2*time" gives 1.0 and formula X gives 0.5. Blanks around a
// formula are trimmed when it is set.
TEST_F(Graph, FormulaChannels)
{
    TGraphRecord g;
    g.graphLevel = 10;
    g.SetFormulaX("  time ");
    g.SetFormulaY(0, "2*time");
    g.SetFormulaY(1, "");
    EXPECT_EQ(g.formulaX, "time");
    EXPECT_FALSE(g.channels[1]) << "an empty formula hides its channel";
    mpSetTimeFrame(0.5, 5);
    g.RecordStep(0.5, 5);
    EXPECT_TRUE(g.useTime);
    EXPECT_EQ(g.names[0], "Y1");
    EXPECT_DOUBLE_EQ(g.GetSample(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(g.GetX(0), 0.5);

    TGraphRecord upper;
    upper.graphLevel = 10;
    upper.SetFormulaX("TIME");
    // The flag is set to the wrong value on purpose: RecordStep must work it out again from the
    // text of formula X.
    upper.useTime = false;
    upper.RecordStep(0.1, 1);
    EXPECT_TRUE(upper.useTime) << "the time axis follows formula X without regard to case";

    TGraphRecord empty;
    empty.graphLevel = 10;
    empty.RecordStep(0.1, 1);
    EXPECT_FALSE(empty.useTime);
    EXPECT_DOUBLE_EQ(empty.GetX(0), 0.0);

    InstrumentLog log;
    wxString bad("1 +* 2");
    EXPECT_FALSE(TGraphRecord::IsValidFormula(bad));
    // The time frame is global and outlives the records, so it is put back to zero for the tests
    // that follow.
    mpSetTimeFrame(0, 0);
}

// The samples lie at 0, 0.25, 0.5 and 0.75, which binary doubles hold exactly, so 0.375 is a true
// tie between samples 1 and 2 and gives 2. Times outside the recording give -1 however near they
// are, as 0.76 shows, and so does NaN.
TEST_F(Graph, FindSampleTakesTheNearestAndTheLaterOnATie)
{
    TGraphRecord g;
    for (int i = 0; i < 4; ++i)
        g.RecordStep(i * 0.25, i);
    struct Case
    {
        double t;
        int index;
    };
    const Case cases[] = {{0.0, 0}, {0.1, 0}, {0.375, 2}, {0.75, 3}, {0.76, -1}, {-0.1, -1}, {NAN, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(g.FindSample(c.t), c.index) << c.t;
    // 0.3 is 0.05 away from sample 1 and 0.2 away from sample 2, so the cursor goes to 1. The
    // failed call after it must leave the cursor where it was.
    EXPECT_TRUE(g.SetCursorTime(0.3));
    EXPECT_EQ(g.cursor, 1);
    EXPECT_FALSE(g.SetCursorTime(5));
    EXPECT_EQ(g.cursor, 1);
}

// For 0 to 0.97 in five parts the step is 0.2: the upper end goes to the next multiple, 1.0, and
// the lower end one step below 0, to -0.2. A range of no width, 1 to 1, is opened to 0.9 and 1.1,
// which keeps a scale from dividing by zero.
TEST(GraphScales, NiceRangesAndTickLabels)
{
    struct Range
    {
        double lo, hi;
        double niceLo, niceHi;
    };
    const Range ranges[] = {{0, 0.97, -0.2, 1.0}, {-1, 1, -1.5, 1.5}, {2.3, 7.9, 1.0, 8.0}, {1, 1, 0.9, 1.1}};
    for (const Range& r : ranges)
    {
        // MakeNiceRange changes its arguments in place, so it works on copies and the failure
        // messages can still show the range that went in.
        double lo = r.lo, hi = r.hi;
        MakeNiceRange(lo, hi, 5);
        EXPECT_NEAR(lo, r.niceLo, 1e-9) << r.lo << ".." << r.hi;
        EXPECT_NEAR(hi, r.niceHi, 1e-9) << r.lo << ".." << r.hi;
    }
    EXPECT_NEAR(GetNiceStep(0, 0.97, 5), 0.2, 1e-12);
    // A label keeps at least one decimal, so 3 is written "3.0", and further decimals appear only
    // where the value has them.
    EXPECT_EQ(FormatTickLabel(2.5), "2.5");
    EXPECT_EQ(FormatTickLabel(3.0), "3.0");
    EXPECT_EQ(FormatTickLabel(-0.125), "-0.125");
}

TEST(GraphScales, LayoutOfACurvesPaint)
{
    TGraphRecord g;
    g.channels[1] = g.channels[2] = g.channels[3] = false;
    g.graphLevel = 6;
    for (int i = 0; i < 3; ++i)
        g.RecordStep(i * 0.1, i);
    // The range is set after the recording because RecordStep updates it. 0 to 0.97 is then
    // widened to -0.2 to 1.0, and five equal parts of 1.2 / 5 = 0.24 give the labels below, which
    // therefore need not be multiples of the nice step 0.2.
    g.overallMin = 0;
    g.overallMax = 0.97;
    const GraphLayout full = ComputeGraphLayout(g, 320, 240);
    ASSERT_TRUE(full.curves);
    std::vector<std::string> labels;
    for (const auto& t : full.yTicks)
        labels.push_back(std::string(t.label.utf8_str()));
    EXPECT_EQ(labels, (std::vector<std::string>{"1.0", "0.76", "0.52", "0.28", "0.04", "-0.2"}));
    // The samples drawn run from first up to but not including last, so three samples give 0 and
    // 3.
    EXPECT_EQ(full.first, 0);
    EXPECT_EQ(full.last, 3) << "shorter than the display time: every sample";
    // The layout writes its scales into the record. Of the 320 pixels, 40 on the left and 20 on
    // the right are margin, which leaves 260 for 0.2 seconds, or 1300 pixels a second; time 0.1 is
    // then 130 pixels right of the margin, at 170.
    EXPECT_DOUBLE_EQ(g.scaleX, 260 / 0.2);
    EXPECT_EQ(g.offsetY, 200);
    EXPECT_EQ(GraphXToPixel(g, 0.1), 40 + 130);

    // A width of 60 is used up by the two margins, 40 + 20, so nothing is left to plot along X. In
    // the low picture the time axis still gets its ticks while the Y axis and the curves are
    // dropped.
    const GraphLayout narrow = ComputeGraphLayout(g, 60, 240);
    EXPECT_FALSE(narrow.plotX);
    const GraphLayout low = ComputeGraphLayout(g, 320, 60);
    EXPECT_TRUE(low.plotX);
    EXPECT_FALSE(low.xTicks.empty());
    EXPECT_FALSE(low.plotY);
    EXPECT_FALSE(low.curves);
}

// Thirty-one samples reach from 0 to 3.0 and the display time is 1.0, so the view covers 2.0 to
// 3.0: samples 20 to 30, with 31 as the end that is not drawn. Five divisions of one second put
// the ticks 0.2 apart.
TEST(GraphScales, ALongRecordingShowsTheLastDisplayTime)
{
    TGraphRecord g;
    g.graphLevel = 6;
    g.displayTime = 1.0;
    g.gradX = 5;
    for (int i = 0; i <= 30; ++i)
        g.RecordStep(i * 0.1, i);
    const GraphLayout l = ComputeGraphLayout(g, 320, 240);
    EXPECT_EQ(l.first, 20);
    EXPECT_EQ(l.last, 31);
    EXPECT_NEAR(g.offsetTValue, 2.0, 1e-9);
    for (const auto& t : l.xTicks)
    {
        double v = 0;
        ASSERT_TRUE(t.label.ToCDouble(&v));
        EXPECT_NEAR(v / 0.2, std::round(v / 0.2), 1e-6) << "ticks on multiples of D / divisions";
    }
    // Recording leaves the cursor on the newest sample, which is why the first layout showed the
    // end. Moving it to 0.5 takes the view back to the start.
    g.SetCursorTime(0.5);
    const GraphLayout back = ComputeGraphLayout(g, 320, 240);
    EXPECT_EQ(back.first, 0);
    EXPECT_NEAR(g.offsetTValue, 0.0, 1e-12) << "a cursor before D shows 0 .. D";
}

TEST(GraphScales, ToolTipSnapsToANearbyCurve)
{
    TGraphRecord g;
    g.graphLevel = 10;
    g.SetFormulaX("time");
    g.SetFormulaY(0, "frame");
    g.channels[1] = g.channels[2] = g.channels[3] = false;
    for (int i = 0; i < 5; ++i)
    {
        // The formulas "time" and "frame" read this global state and not the arguments of
        // RecordStep, so it is set anew before each sample. The curve then passes through the
        // value 2 at time 0.2.
        mpSetTimeFrame(i * 0.1, i);
        g.RecordStep(i * 0.1, i);
    }
    mpSetTimeFrame(0, 0);
    // The layout has to run before any pixel is worked out, since it fills in the scales and
    // offsets that the next lines and the tooltip use.
    ComputeGraphLayout(g, 320, 240);
    const int px = GraphXToPixel(g, 0.2);
    // Pixel rows grow downwards, so the scaled height is subtracted from the row of the axis.
    // Adding 0.5 before floor rounds to the nearest pixel.
    const int py = g.offsetY - static_cast<int>(std::floor(g.scaleY * (2.0 - g.offsetYValue) + 0.5));
    const wxString tip = GraphToolTipAt(g, px, py);
    EXPECT_EQ(tip, "Y1 time = 0.200  amp = 2.000 [2]");
    EXPECT_EQ(GraphToolTipAt(g, px, g.offsetY), "") << "far from the curve";
}

// A graph's storage grows with the samples it holds: thousands of graphs bound to
// nothing (none set, an object that is not there, a formula graph without a
// formula) hold no samples at all, and bound ones a few steps long hold one block.
TEST_F(Graph, ManyEmptyOrUnboundGraphsRunAFewStepsInLittleMemory)
{
    // Each turn adds three records that can record nothing and one bound to solid 1, which makes
    // 3000 unbound and 1000 bound.
    constexpr int kEach = 1000;
    std::vector<TGraphRecord*> unbound, bound;
    for (int i = 0; i < kEach; ++i)
    {
        unbound.push_back(Add(new TGraphRecord()));
        auto* gone = Add(new TGraphRecord());
        gone->objectType = 2;
        gone->objectId = 99;
        unbound.push_back(gone);
        auto* formulas = Add(new TGraphRecord());
        formulas->graphLevel = 10;
        unbound.push_back(formulas);
        auto* solid = Add(new TGraphRecord());
        solid->objectType = 2;
        solid->objectId = 1;
        bound.push_back(solid);
    }
    for (int step = 0; step < 5; ++step)
        world->UpdateGraphs(step, step * 0.01);
    size_t held = 0;
    for (const TGraphRecord* g : unbound)
    {
        EXPECT_EQ(g->GetSampleCount(), 0);
        EXPECT_EQ(g->GetCapacity(), 0);
        held += g->GetHeldBytes();
    }
    EXPECT_EQ(held, 0u);
    for (const TGraphRecord* g : bound)
    {
        ASSERT_EQ(g->GetSampleCount(), 5);
        // Five samples must not take a whole first chunk. Six doubles for each of 64 samples are
        // 3072 bytes, so the limit of 8 KB a graph leaves room for the frames and the summary, but
        // not for several blocks.
        EXPECT_LE(g->GetCapacity(), TGraphRecord::kSummaryBlock);
        held += g->GetHeldBytes();
    }
    // One 64-sample block of six doubles and a frame, and its summary, a graph.
    EXPECT_LT(held, static_cast<size_t>(kEach) * 8 * 1024);
    EXPECT_DOUBLE_EQ(bound.back()->GetSample(1, 4), 2.0) << "the bound ones record as before";
}

// The samples across the chunk boundaries, and a view that outlives a reset.
TEST_F(Graph, SamplesReadBackAcrossChunksAndAViewKeepsWhatItSaw)
{
    TGraphRecord g;
    const int n = TGraphRecord::ChunkStart(2) + 100; // into the third chunk
    for (int i = 0; i < n; ++i)
    {
        // Each channel has its own factor or sign, and the frame is the index plus 7, so a value
        // read from the wrong channel, array or index shows up as a difference.
        const double values[4] = {i * 1.0, -i * 1.0, i * 0.5, i * 2.0};
        g.AppendSample(i * 0.01, i + 7, i * 3.0, values);
    }
    ASSERT_EQ(g.GetSampleCount(), n);
    // ChunkStart(k) is the index of the first sample of chunk k. With 100 samples in the third
    // chunk the capacity already reaches the start of the fourth, so a later chunk is allocated
    // whole, unlike the first one, which starts small.
    EXPECT_EQ(g.GetCapacity(), TGraphRecord::ChunkStart(3));
    // The indexes are the last one of a chunk and the first one of the next at both boundaries,
    // plus the two ends of the recording.
    for (int i : {0, TGraphRecord::kFirstChunk - 1, TGraphRecord::kFirstChunk, TGraphRecord::ChunkStart(2) - 1,
                  TGraphRecord::ChunkStart(2), n - 1})
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(g.GetTime(i), i * 0.01);
        EXPECT_EQ(g.GetX(i), i * 3.0);
        EXPECT_EQ(g.GetFrame(i), i + 7);
        EXPECT_EQ(g.GetSample(1, i), -i * 1.0);
        EXPECT_EQ(g.GetSample(3, i), i * 2.0);
    }
    EXPECT_EQ(g.FindSample(TGraphRecord::kFirstChunk * 0.01), TGraphRecord::kFirstChunk);
    EXPECT_EQ(g.GetSample(0, n), 0.0) << "past the count";

    // The view is taken before the reset. It must keep its own count and go on reading the old
    // chunks, so neither Reset nor the samples appended afterwards may change storage that a view
    // still holds.
    const TGraphRecord::Samples view = g.GetSamples();
    g.Reset();
    const double values[4] = {9, 9, 9, 9};
    g.AppendSample(0.0, 0, 0.0, values);
    EXPECT_EQ(g.GetSampleCount(), 1);
    EXPECT_EQ(g.GetSample(0, 0), 9.0);
    ASSERT_EQ(view.Count(), n);
    EXPECT_EQ(view.Value(0, TGraphRecord::ChunkStart(2)), TGraphRecord::ChunkStart(2) * 1.0);
    EXPECT_EQ(view.Time(n - 1), (n - 1) * 0.01);
    EXPECT_EQ(view.X(0), 0.0);
    // Every block below the count is summarised.
    const TGraphRecord::BlockSummary& b = view.GetChunk(1)->blocks[0];
    // The first block of chunk 1 covers the samples kFirstChunk to kFirstChunk + kSummaryBlock -
    // 1. Channel 1 falls with the index and channel 3 rises, so both extremes lie on the block's
    // last sample. lowAt holds the index in the whole recording, not the place in the block.
    EXPECT_EQ(b.timeFirst, TGraphRecord::kFirstChunk * 0.01);
    EXPECT_EQ(b.lowAt[1], TGraphRecord::kFirstChunk + TGraphRecord::kSummaryBlock - 1);
    EXPECT_EQ(b.high[3], (TGraphRecord::kFirstChunk + TGraphRecord::kSummaryBlock - 1) * 2.0);
}

// A paint copies what it reads of the samples in one short hold of the data mutex
// and reads them after letting it go. Held there, on another thread, it keeps the
// recorder waiting for nothing, and a recording that grows past its storage, is
// reset and recorded again, or whose record is removed meanwhile leaves the picture
// as the samples were when it was taken.
TEST_F(Graph, APaintHeldAfterItsCopyKeepsNoRecorderWaitingAndDrawsWhatItCopied)
{
    enum Meanwhile
    {
        kGrow,
        kResetAndRecord,
        kRemove
    };
    for (Meanwhile meanwhile : {kGrow, kResetAndRecord, kRemove})
    {
        SCOPED_TRACE(meanwhile);
        auto* g = Add(new TGraphRecord());
        g->displayTime = 0;
        const int n = 100000;
        // The values depend on the index alone, so every run records the same curves. The largest
        // index is 159999, and 159999 * 7919 is about 1.27e9, which still fits in a 32-bit int.
        auto append = [&](TGraphRecord* r, int i) {
            const double t = i * 1e-4;
            const double values[4] = {std::sin(t * 3.0), std::cos(t * 5.0) + (i % 997 == 0 ? 0.8 : 0.0), t * 0.1,
                                      (i * 7919 % 1000) / 1000.0};
            r->AppendSample(t, i, t, values);
        };
        for (int i = 0; i < n; ++i)
            append(g, i);
        // The samples were appended directly and not through RecordStep, so the time step, the
        // times, the cursor and the ranges are set here by hand to match them.
        g->timeStep = 1e-4;
        g->currentTime = g->lastTime = (n - 1) * 1e-4;
        g->cursor = n / 3;
        g->ComputeRanges();

        DataMutex& mutex = world->GetDataMutex();
        const uint64_t serial = g->GetSerial();
        // The record is looked up by its serial each time because a pointer kept from before would
        // dangle once the record is removed. It walks the world's window list, so while another
        // thread runs it must be called with the data mutex held.
        auto find = [&]() -> TGraphRecord* {
            for (int i = 0; i < world->GetWindows()->Count(); ++i)
                if (world->GetWindows()->GetAt(i)->GetSerial() == serial)
                    return static_cast<TGraphRecord*>(world->GetWindows()->GetAt(i));
            return nullptr;
        };
        GraphPicture reference;
        {
            std::unique_lock<DataMutex> guard;
            // The first callback takes the mutex and returns the record, the second lets the mutex
            // go. The second checks ownership first, because unlocking a lock that is not held
            // throws. This undisturbed picture is what the held one is compared with.
            TakeGraphPicture(
                [&] {
                    guard = std::unique_lock<DataMutex>(mutex);
                    return find();
                },
                [&] {
                    if (guard.owns_lock())
                        guard.unlock();
                },
                400, 300, reference);
        }
        ASSERT_GT(reference.points[0].size(), 100u);

        std::mutex m;
        std::condition_variable cv;
        bool letGo = false, resume = false;
        // Only the painter thread touches this counter while it runs, and the test reads it after
        // the join, so it needs no lock. The two flags before it are shared and are guarded by m.
        int holds = 0;
        GraphPicture held;
        std::thread painter([&] {
            std::unique_lock<DataMutex> guard;
            TakeGraphPicture(
                [&] {
                    ++holds;
                    guard = std::unique_lock<DataMutex>(mutex);
                    return find();
                },
                [&] {
                    if (guard.owns_lock())
                        guard.unlock();
                    std::unique_lock<std::mutex> l(m);
                    // The painter stops here after its first hold, with the data mutex already
                    // released. A second hold would not wait again, so the test would still end
                    // and report it through the count.
                    if (holds == 1)
                    {
                        letGo = true;
                        cv.notify_all();
                        cv.wait(l, [&] { return resume; });
                    }
                },
                400, 300, held);
        });
        {
            std::unique_lock<std::mutex> l(m);
            // A bound for a broken paint, not a synchronisation.
            EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return letGo; }));
        }
        // The simulation thread's part, a step at a time under the mutex: it finds the
        // mutex free at every step while the paint is still under way.
        bool neverWaited = true;
        for (int i = n; i < n + 60000 && neverWaited; ++i)
        {
            // try_to_lock never blocks, so a mutex held by the paint shows at once as a failed
            // attempt and not as a slow test. The lock is dropped at the end of each turn, as a
            // recorder does between steps.
            std::unique_lock<DataMutex> step(mutex, std::try_to_lock);
            neverWaited = step.owns_lock();
            TGraphRecord* r = neverWaited ? find() : nullptr;
            if (!r)
                break;
            // After the reset the same turn goes on to append, so the new recording begins with
            // sample n + 1000. In the removing case the next turn finds no record and leaves the
            // loop.
            if (meanwhile == kResetAndRecord && i == n + 1000)
                r->Reset();
            if (meanwhile == kRemove && i == n + 1000)
                world->RemoveWindowRecord(r);
            else
                append(r, i);
        }
        {
            std::lock_guard<std::mutex> l(m);
            // The flag is set under m, so the painter cannot miss the change between testing it
            // and going to sleep. This also runs when the loop above ended early; otherwise the
            // join would never return.
            resume = true;
        }
        cv.notify_all();
        painter.join();
        EXPECT_TRUE(neverWaited) << "the recorder found the mutex taken";
        EXPECT_EQ(holds, 1) << "the paint took the mutex again";
        EXPECT_TRUE(held.valid);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(held.points[k], reference.points[k]) << "curve " << k;
            EXPECT_EQ(held.marked[k], reference.marked[k]);
            EXPECT_EQ(held.marks[k], reference.marks[k]);
        }
        // The record is taken out so that the next run starts without it. In the removing case it
        // is already gone and find returns null.
        if (TGraphRecord* r = find())
            world->RemoveWindowRecord(r);
    }
}

// The element is written, loaded into a second record and written again, and the two sets of
// attributes are compared. A field that is saved but not loaded shows only if its value here
// differs from the default, so a new field should be given such a value.
TEST_F(Graph, ElementRoundTripKeepsEveryField)
{
    TGraphRecord g;
    g.id = 3;
    g.caption = "Position of Box";
    g.objectType = 4;
    g.objectId = 2;
    g.graphType = 0;
    g.graphLevel = 7;
    g.displayTime = 2.5;
    g.alpha = 77;
    g.channels[2] = false;
    g.background = {1, 2, 3};
    g.grid = {4, 5, 6};
    g.curve[1] = {10, 20, 30};
    g.gradX = 7;
    g.SetFormulaY(0, "sqr(time)");
    g.currentValue[1] = 0.125;
    g.maxValue[3] = 1e-7;
    g.scaleX = 12.5;
    g.offsetY = 33;
    g.useTime = false;
    g.movingAxis = false;
    XmlNode node = XmlNode::CreateRoot("GRAPH");
    ASSERT_TRUE(g.ToFile(node, "GRAPH_POSITION 41"));
    // The second colour component is stored under .b and the third under .g. Reading applies the
    // same swap, which is why the loaded colour matches; changing one side alone would exchange
    // green and blue in saved models.
    EXPECT_EQ(node.GetAttribute("CURVE[1].b"), "20") << "green stands under .b";
    EXPECT_EQ(node.GetAttribute("CURVE[1].g"), "30");

    TGraphRecord back;
    ASSERT_TRUE(back.FromFile(node));
    XmlNode again = XmlNode::CreateRoot("GRAPH");
    back.ToFile(again, back.paneName);
    EXPECT_EQ(Attributes(again), Attributes(node));
    EXPECT_EQ(back.curve[1], (dvRGB{10, 20, 30}));
    // The loaded pane is named "GRAPH_POSITION 41", so the counter has to move past 41.
    EXPECT_GE(GetInstrumentPaneCounter(WINDOW_GRAPH), 42) << "new names never repeat the loaded one";
    EXPECT_FALSE(TGraphRecord().ToFile(XmlNode(), "x"));
}

TEST_F(Graph, ElementErrorsAndDefaults)
{
    struct Case
    {
        const char* attributes[3][2];
        const char* message; // null: loads
    };
    // The id is the pane's number, given at every tree rebuild, and a negative object
    // number binds nothing: a missing or negative one loads (as -1) with the rest.
    const Case cases[] = {
        {{{"OBJ_ID", "0"}}, nullptr},
        {{{"ID", "-4"}, {"OBJ_ID", "0"}}, nullptr},
        {{{"ID", "1"}}, nullptr},
        {{{"ID", "1"}, {"OBJ_ID", "0"}, {"CHANNEL[2]", "-1"}}, "Graph error : bad channel id [-1]"},
        {{{"ID", "1"}, {"OBJ_ID", "0"}}, nullptr},
    };
    for (const Case& c : cases)
    {
        XmlNode node = XmlNode::CreateRoot("GRAPH");
        for (const auto& a : c.attributes)
            if (a[0])
                node.AddAttribute(a[0], a[1]);
        InstrumentLog log;
        TGraphRecord g;
        EXPECT_EQ(g.FromFile(node), c.message == nullptr) << (c.message ? c.message : "loads");
        if (c.message)
            EXPECT_TRUE(log.Contains(c.message)) << c.message;
        else
        {
            EXPECT_GE(g.id, -1);
            EXPECT_GE(g.objectId, -1);
            EXPECT_EQ(g.graphType, 0) << "no GRAPH_TYPE: the Values kind";
            EXPECT_DOUBLE_EQ(g.displayTime, -1.0);
        }
    }
    InstrumentLog log;
    EXPECT_FALSE(TGraphRecord().FromFile(XmlNode()));
    EXPECT_TRUE(log.Contains("Empty graph node"));
}

TEST_F(Graph, AGraphSavedBeforeItWasNumberedLoadsAsSaved)
{
    // Headless, no tree rebuild numbers the graph: it is saved with ID -1.
    TGraphRecord* g = world->AddMeterGraph(10);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->id, -1);
    // Setting this formula and changing the colour and display time moves the record away from
    // what AddMeterGraph gives, so the checks below can tell loaded values from defaults.
    g->SetFormulaY(0, "sqr(time)");
    g->displayTime = 2.5;
    g->curve[0] = {1, 2, 3};
    InstrumentTempFolder folder;
    ASSERT_TRUE(world->Save(folder.Path("graph.drx"), false));

    // A second world does the loading, so nothing found in it can be left over from the one that
    // saved.
    dynamic_world again(nullptr, true, false, 0);
    InstrumentLog log;
    ASSERT_TRUE(again.Load(folder.Path("graph.drx"), nullptr, nullptr, false));
    EXPECT_FALSE(log.Contains("Error loading graph"));
    ASSERT_EQ(again.CountGraphWindows(), 1);
    auto* back = static_cast<TGraphRecord*>(again.GetWindows()->Get(WINDOW_GRAPH, 0));
    EXPECT_EQ(back->caption, "Generic Meter");
    EXPECT_EQ(back->formulaX, "time");
    EXPECT_EQ(back->GetFormulaY(0), "sqr(time)");
    EXPECT_EQ(back->graphType, 1);
    EXPECT_EQ(back->graphLevel, 10);
    EXPECT_DOUBLE_EQ(back->displayTime, 2.5);
    EXPECT_EQ(back->curve[0], (dvRGB{1, 2, 3}));
    EXPECT_FALSE(back->channels[1]);
}

// Copy and Export take what they format in one short hold of the data mutex and build
// the text after letting it go: a reset and a new, longer recording in between leave
// the text as the samples were.
TEST_F(Graph, DataTextsComeFromTheSnapshotWhateverTheRecorderDoesAfter)
{
    TGraphRecord g;
    g.caption = "Run";
    const int n = TGraphRecord::kFirstChunk + 100; // past the first chunk
    for (int i = 0; i < n; ++i)
        g.RecordStep(0.001 * (i + 1), i);
    // The expected texts are built from the live record first. The snapshot must then reproduce
    // them after the samples, the caption and the shown channels have all changed, so it has to
    // carry each of these itself.
    const wxString clipboard = g.BuildClipboardText(), file = g.BuildExportText();
    const TGraphRecord::DataSnapshot data = g.TakeDataSnapshot();
    g.Reset();
    g.caption = "Other";
    for (bool& c : g.channels)
        c = false;
    for (int i = 0; i < 3 * n; ++i)
        g.RecordStep(0.5 * (i + 1), i);
    EXPECT_EQ(TGraphRecord::BuildClipboardText(data), clipboard);
    EXPECT_EQ(TGraphRecord::BuildExportText(data), file);
    EXPECT_EQ(TGraphRecord::GetExportPath(data.caption, "/tmp/a.txt"), "/tmp/a_Run.txt");
}

TEST_F(Graph, ClipboardAndExportText)
{
    TGraphRecord g;
    g.caption = "Position of Box";
    for (bool& c : g.channels)
        c = false;
    EXPECT_EQ(g.BuildClipboardText(), "Time (s)\nDecimal mark: .") << "no sample: the header and the note";
    g.RecordStep(0.5, 0);
    g.RecordStep(1.5, 1);
    EXPECT_EQ(g.BuildClipboardText(), "Time (s)\n0.5\t\n1.5\t\nDecimal mark: .")
        << "one column, each row ends with a TAB";
    g.channels[0] = true;
    g.useTime = false;
    EXPECT_EQ(g.BuildExportText(), "X\tPx\t\n0.5\t0\t\n1.5\t0\t");

    // CreateTempFileName creates a file to reserve the name, so the file is removed before a
    // folder is made under the same name.
    const wxString folder = wxFileName::CreateTempFileName("graph");
    wxRemoveFile(folder);
    ASSERT_TRUE(wxFileName::Mkdir(folder));
    const wxString chosen = folder + "/run.txt";
    EXPECT_EQ(g.GetExportPath(chosen), folder + "/run_Position of Box.txt");
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The string setlocale returns may be overwritten by the next call, so it is copied before the
    // locale is changed.
    const std::string saved = previous ? previous : "C";
    // setlocale returns null and changes nothing when the German locale is not installed; the
    // checks that depend on it are then skipped.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    {
        ASSERT_TRUE(g.Export(chosen));
        EXPECT_EQ(ReadAll(folder + "/run_Position of Box.txt"), "X\tPx\t\n0.5\t0\t\n1.5\t0\t") << "'.' whatever the locale";
        // The clipboard follows the locale and says so on a last line of its own:
        // the header's titles stand over their own columns.
        EXPECT_EQ(g.BuildClipboardText(), "X\tPx\n0,5\t0\t\n1,5\t0\t\nDecimal mark: ,");
        std::setlocale(LC_NUMERIC, saved.c_str());
    }
    g.caption = "../../escape";
    // Each slash in the caption becomes an underscore, so "../../escape" stays one file name
    // inside the chosen folder.
    EXPECT_EQ(g.GetExportPath(chosen), folder + "/run_.._.._escape.txt") << "a title cannot move the file";
    InstrumentLog log;
    EXPECT_FALSE(g.Export(folder + "/missing/run.txt"));
    EXPECT_TRUE(log.Contains("Error exporting file : "));
    wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
}
