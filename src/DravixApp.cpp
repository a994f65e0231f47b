/*
 * Runs the program's life from start to exit and turns stray exceptions into logged errors. OnInit
 * works in a fixed order: base start-up, translations, the global settings store, the main window,
 * then the model files named on the command line and the file association offer. The window comes
 * after the store and catalogs, so its constructor already finds both. The store made in OnInit is
 * shared through wxConfigBase and is deleted in OnExit. The free functions take the frame, store
 * or locale as arguments and keep no state of their own.
 */
#include "DravixApp.h"

#include "DravixFrame.h"
#include "dvAppSettings.h"
#include "dvFileAssociation.h"
#include "dvPrompter.h"
#include "dvSettingsFile.h"
#include "engine/dvTriMeshBuild.h"

#include <exception>
#include <new>

#include <wx/cmdline.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

namespace {

// Holds 1 while the offer may be made; answering No stores 0, which ends it for later starts.
const char* const kCheckAssociationsKey = "/environment/check_associations";
const char* const kExtension = "drx";
const char* const kDescription = "Dravix File";
constexpr int kIconIndex = 1;

} // namespace

wxString ReportCurrentException()
{
    wxString why;
    try
    {
        // Rethrows the exception being handled so that its type can be sorted here; with none
        // active, this ends the program through std::terminate. std::bad_alloc derives from
        // std::exception, so its handler has to come first.
        throw;
    }
    catch (const std::bad_alloc&)
    {
        why = _("out of memory");
    }
    catch (const std::exception& e)
    {
        why = wxString::FromUTF8(e.what());
    }
    catch (...)
    {
        why = _("unknown exception");
    }
    const wxString text =
        wxString::Format(_("The operation failed (%s) and was abandoned; the open model is kept."), why);
    // The text goes in as an argument, so a percent sign in an exception's message is not read as
    // a format.
    wxLogError("%s", text);
    return text;
}

bool DravixApp::OnExceptionInMainLoop()
{
    ReportCurrentException();
    // True tells wxWidgets to keep running the event loop; false would end it.
    return true;
}

void DravixApp::OnUnhandledException()
{
    // Outside the main loop nothing can go on; at least say what happened.
    try
    {
        // Building and logging the text can itself throw, for example when memory is short, hence
        // the catch-all around it.
        ReportCurrentException();
    }
    catch (...)
    {
    }
}

void DravixApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    parser.AddParam(_("Input File"), wxCMD_LINE_VAL_STRING,
                    wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE);
}

bool DravixApp::OnCmdLineParsed(wxCmdLineParser&)
{
    return true;
}

bool DravixApp::OnInit()
{
#ifdef NDEBUG
    wxSetAssertHandler(nullptr);
#endif
    wxLog::SetLogLevel(wxLOG_Info);
    // The base class parses the command line here, calling OnInitCmdLine and OnCmdLineParsed; a
    // false result ends the start before any window exists.
    if (!wxApp::OnInit())
        return false;

    m_language = wxLANGUAGE_DEFAULT;
    if (!m_locale.Init(m_language, wxLOCALE_DONT_LOAD_DEFAULT))
        wxLogWarning(_("This language is not supported by the system."));
    AddMessageCatalogs(m_locale);

    // The whole settings file is read here; one past the bound is set aside unread.
    wxString settingsAside;
    // Has to run before the store is constructed, since that reads the file. The notice waits in
    // settingsAside until the frame can show it.
    SetAsideOversizedSettings(wxFileConfig::GetLocalFileName("Dravix"), &settingsAside);
    dvSettingsFile::SetFailureReporter([](const wxString& path, const wxString& why) {
        wxLogWarning(_("The settings file %s could not be written (%s): it keeps the settings it had."), path,
                     why);
    });
    wxConfigBase* store = new dvSettingsFile(wxFileConfig::GetLocalFileName("Dravix"));
    wxConfigBase::Set(store);
    store->SetRecordDefaults(true);

    wxInitAllImageHandlers();
    SetAppName("Dravix");
    SetVendorName("Halvory");

    const wxString executable = wxStandardPaths::Get().GetExecutablePath();
    const wxString folder = wxFileName(executable).GetPath(wxPATH_GET_VOLUME);

    DravixFrame* frame = new DravixFrame(nullptr, "Dravix", folder);
    frame->Show(true);
    SetTopWindow(frame);
    if (!settingsAside.empty())
        frame->SetMessage(settingsAside);

    wxCmdLineParser parser(argc, argv);
    parser.AddParam(_("input files"), wxCMD_LINE_VAL_STRING,
                    wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE);
    // The base class's parser is gone by now, so the arguments are parsed again to collect the
    // paths. Parse gives 0 on success, and false suppresses the usage message.
    if (parser.Parse(false) == 0)
    {
        wxArrayString paths;
        for (size_t i = 0; i < parser.GetParamCount(); ++i)
            paths.Add(parser.GetParam(i));
        OpenFirstFile(frame, paths);
    }

    if (ShouldCheckAssociations(store))
        CheckFileAssociation(frame, store, executable);
    return true;
}

int DravixApp::OnExit()
{
    // A mesh's collision data still being built for a model that is gone: its thread
    // ends before the toolkit does.
    TriMeshBuild::JoinEnded(true);
    // Set hands back the previous store, so the global pointer is already null when the store is
    // destroyed.
    delete wxConfigBase::Set(nullptr);
    return 0;
}

void AddMessageCatalogs(wxLocale& locale)
{
    wxLocale::AddCatalogLookupPathPrefix(".");
    // A catalog that is missing is no error; the silence ends with the catalogs, so
    // that a model named on the command line reports its failure as File > Open does.
    wxLogNull silence;
    locale.AddCatalog("wxstd");
    locale.AddCatalog("fr");
    locale.AddCatalog("Dravix");
}

int OpenFirstFile(DravixFrame* frame, const wxArrayString& paths)
{
    for (size_t i = 0; i < paths.size(); ++i)
    {
        // With three paths where the first fails and the second opens, the result is 1 and the
        // third is never tried.
        if (frame->OpenFile(paths[i]))
            return static_cast<int>(i);
    }
    return -1;
}

bool ShouldCheckAssociations(wxConfigBase* store)
{
    return store && store->ReadLong(kCheckAssociationsKey, 1) == 1;
}

void CheckFileAssociation(DravixFrame* frame, wxConfigBase* store, const wxString& executable)
{
    if (IsFileAssociated(kExtension, kDescription, executable, kIconIndex, true))
        return;
    const wxString question = wxString::Format(
        _("%s is not currently the default application for Dravix Files.\nDo you want to set it "
          "as default?"),
        "Dravix");
    const int answer = GetPrompter().MessageBox(question, _("File associations"),
                                                wxYES_NO | wxICON_QUESTION, nullptr);
    if (answer == wxYES)
    {
        wxString why;
        if (!RegisterFileAssociation(kExtension, kDescription, executable, kIconIndex, true,
                                     GetDefaultAssociationPaths(), &why) &&
            frame)
            frame->SetMessage(wxString::Format("Error : unable to set the file association: %s\n",
                                               why));
    }
    else if (answer == wxNO && store)
    {
        // Only an explicit No is remembered. After a Yes whose registration fails the key stays as
        // it was, so the next start asks again.
        store->Write(kCheckAssociationsKey, 0L);
        store->Flush();
    }
}
