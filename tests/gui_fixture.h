// Shared support of the GUI tests: initialises wxWidgets once per test program
// (a real wxApp, so windows and dialogs can be built), skips cleanly when there is
// no display, and answers modal dialogs from the test.
//
// Usage:
//   class MyDialogTest : public GuiTest {};
//   TEST_F(MyDialogTest, Ok) {
//       ModalAnswer answer([](wxDialog* d) { d->EndModal(wxID_OK); });
//       int rc = dialog.ShowModal();
//       EXPECT_TRUE(answer.Answered());
//   }
// Run the GUI test programs under: xvfb-run -a -s "-screen 0 1280x1024x24".
#pragma once

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <cstdlib>
#include <functional>

namespace gui_fixture_detail {

inline bool HasDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// Cleans wx up after the last test of the program.
class WxEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        // The clipboard keeps the last text a test copied, which wx's clean-up does not free.
        if (wxTheClipboard->Open())
        {
            wxTheClipboard->Clear();
            wxTheClipboard->Close();
        }
        wxEntryCleanup();
    }
};

} // namespace gui_fixture_detail

// True once wx is initialised with a display; the first call does the work.
inline bool GuiAvailable()
{
    static const bool available = [] {
        if (!gui_fixture_detail::HasDisplay())
            return false;
        static int argc = 1;
        static char name[] = "dravix_gui_test";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp());
        if (!wxEntryStart(argc, argv))
            return false;
        if (!wxTheApp || !wxTheApp->CallOnInit())
            return false;
        // Every image kind, as the program registers them at start: a test must not
        // depend on an earlier one of its program having added a handler.
        wxInitAllImageHandlers();
        // wx's GUI log target shows errors in modal boxes nobody answers here.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        ::testing::AddGlobalTestEnvironment(new gui_fixture_detail::WxEnvironment);
        return true;
    }();
    return available;
}

// Base fixture of GUI tests: skips the test when no display exists.
class GuiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!GuiAvailable())
            GTEST_SKIP() << "no display: run under xvfb-run -a -s \"-screen 0 1280x1024x24\"";
    }

    // Handles the events already queued (pending events, idle), without blocking.
    static void ProcessPendingEvents()
    {
        if (wxTheApp)
        {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->Yield(true);
        }
    }
};

// Once a modal dialog is shown, calls the answer with it (the answer selects what
// it needs and ends the dialog, e.g. d->EndModal(wxID_OK)). Create it right before
// ShowModal() or before the code that shows the dialog; it polls from the modal
// event loop. Should the answer leave the dialog open, or no dialog appear before
// the time-out, it ends any modal dialog with wxID_CANCEL so a test never hangs;
// Answered() and TimedOut() tell what happened.
class ModalAnswer : public wxTimer
{
public:
    using Answer = std::function<void(wxDialog*)>;

    explicit ModalAnswer(Answer answer, int timeoutMs = 10000)
        : answer_(std::move(answer)), remainingTicks_(timeoutMs / kTickMs)
    {
        Start(kTickMs);
    }
    ~ModalAnswer() override { Stop(); }

    bool Answered() const { return answered_; }
    bool TimedOut() const { return timedOut_; }

    // The shown modal dialog, or null.
    static wxDialog* FindModalDialog()
    {
        for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node;
             node = node->GetNext())
        {
            wxDialog* dialog = wxDynamicCast(node->GetData(), wxDialog);
            if (dialog && dialog->IsModal() && dialog->IsShown())
                return dialog;
        }
        return nullptr;
    }

    void Notify() override
    {
        wxDialog* dialog = FindModalDialog();
        if (!answered_)
        {
            if (dialog)
            {
                answered_ = true;
                remainingTicks_ = kGraceTicks;
                answer_(dialog);
                return;
            }
        }
        else if (!dialog)
        {
            Stop();
            return;
        }
        if (--remainingTicks_ > 0)
            return;
        timedOut_ = true;
        if (dialog)
            dialog->EndModal(wxID_CANCEL);
        Stop();
    }

private:
    static constexpr int kTickMs = 20;
    static constexpr int kGraceTicks = 100; // how long an answered dialog may stay open
    Answer answer_;
    int remainingTicks_;
    bool answered_ = false;
    bool timedOut_ = false;
};
