#include "app/command_table.h"

#include <QStringList>
#include <map>

#include "app/command_ids.h"

namespace zapp {

namespace {

// The framework's standard commands keep the framework's standard prompts; the program's own commands
// have their own entries.
const std::map<int, const char*>& StringTable() {
    static const std::map<int, const char*> table = {
        {cmd::kConfiguration, "Choose the audio output device\nConfiguration"},
        {cmd::kPlayFromBeginning,
         "Play audio from beginning to selected area\nPlay audio from beginning to selected area"},
        {cmd::kPlayUnselected, "Play unselected audio\nPlay unselected audio"},
        {cmd::kPlayFromPosition,
         "Play audio from actual header position\nPlay audio from actual header position"},
        {cmd::kPlayComplete, "Play audio\nPlay audio"},
        {cmd::kPlayStop, "Stop audio\nStop audio"},
        {cmd::kPlayPause, "Pause audio\nPause audio"},
        {cmd::kPlayBehindSelection,
         "Play audio from end of selected area\nPlay audio from end of selected area"},
        {cmd::kPlaySelected, "Play selected audio\nPlay selected audio"},
        {cmd::kPlayLoopMode, "Toggle loop mode\nToggle loop mode"},
        {cmd::kZoomNormal, "Normal\nnormal"},
        {cmd::kZoomOut, "Zoom out\nzoom out"},
        {cmd::kZoomIn, "Zoom in\nzoom in"},
        {cmd::kWebSite, "Show QUELLIX site\nQUELLIX site"},
        {cmd::kEditorPage, "Show Editor page\nEditor page"},
        {cmd::kFadeIn, "fade in\nfade in"},
        {cmd::kFadeOut, "fade out\nfade out"},
        {cmd::kAutoFade, "autofade\nautofade"},
        {cmd::kDeleteFade, "delete fade\ndelete fade"},
        {cmd::kFadeCurve1, "fadecurve 1\nfadecurve 1"},
        {cmd::kFadeCurve1 + 1, "fadecurve 2\nfadecurve 2"},
        {cmd::kFadeCurve1 + 2, "fadecurve 3\nfadecurve 3"},
        {cmd::kFadeCurve4, "fadecurve 4\nfadecurve 4"},
        {cmd::kFadeLevelDown, "fadelevel down\nfadelevel down"},
        {cmd::kFadeLevelUp, "fadelevel up\nfadelevel up"},
        {cmd::kMarkerMode, "marker mode\nmarker mode"},
        {cmd::kCueInMode, "cue in mode\ncue in mode"},
        {cmd::kCueOutMode, "cue out mode\ncue out mode"},
        {cmd::kDeleteMarkerMode, "delete marker mode\ndelete marker mode"},
        {cmd::kCreateMarkerMode, "create marker mode\ncreate marker mode"},
        {cmd::kIdentifyMarkerMode, "identify marker mode\nidentify marker mode"},
        {cmd::kFileNew, "Create a new document\nNew"},
        {cmd::kFileOpen, "Open an existing document\nOpen"},
        {cmd::kFileClose, "Close the active document\nClose"},
        {cmd::kFileSave, "Save the active document\nSave"},
        {cmd::kFileSaveAs, "Save the active document with a new name\nSave As"},
        {cmd::kFilePrintSetup, "Change the printer and printing options\nPrint Setup"},
        {cmd::kFilePrint, "Print the active document\nPrint"},
        {cmd::kFilePrintPreview, "Display full pages\nPrint Preview"},
        {cmd::kFileSendMail, "Send the active document through electronic mail\nSend Mail"},
        {cmd::kEditClear, "Erase the selection\nErase"},
        {cmd::kEditClearAll, "Erase unselected area\nErase unselected area"},
        {cmd::kEditCopy, "Copy the selection and put it on the Clipboard\nCopy"},
        {cmd::kEditCut, "Cut the selection and put it on the Clipboard\nCut"},
        {cmd::kEditPaste, "Insert Clipboard contents\nPaste"},
        {cmd::kEditUndo, "Undo the last action\nUndo"},
        {cmd::kEditRedo, "Redo the previously undone action\nRedo"},
        {cmd::kEditSelectAll, "Select the entire document\nSelect All"},
        {cmd::kPlayToggle, "Play the selection, or from the cursor; stop when playing\nPlay or stop"},
        {cmd::kZoomToFit, "Show the whole file in the window\nZoom to fit"},
        {cmd::kZoomToSelection, "Show the selection in the window\nZoom to selection"},
        {cmd::kWindowNew, "Open another window for the active document\nNew Window"},
        {cmd::kWindowArrange, "Arrange icons at the bottom of the window\nArrange Icons"},
        {cmd::kWindowCascade, "Arrange windows so they overlap\nCascade Windows"},
        {cmd::kWindowTile, "Arrange windows as non-overlapping tiles\nTile Windows"},
        {cmd::kAppAbout, "Display program information, version number and copyright\nAbout"},
        {cmd::kAppExit, "Quit the application; prompts to save documents\nExit"},
        {cmd::kHelpFinder, "List Help topics\nHelp Topics"},
        {cmd::kContextHelp, "Display help for clicked on buttons, menus and windows\nHelp"},
        {cmd::kHelp, "Display help for current task or command\nHelp"},
        {cmd::kNextPane, "Switch to the next window pane\nNext Pane"},
        {cmd::kPrevPane, "Switch back to the previous window pane\nPrevious Pane"},
        {cmd::kViewToolbar, "Show or hide the toolbar\nToggle ToolBar"},
        {cmd::kViewStatusBar, "Show or hide the statusbar\nToggle Statusbar"},
        {cmd::kViewAudiobar, "Show or hide the audiobar\nToggle Audiobar"},
        {cmd::kViewInfobar, "Show or hide the infobar\nToggle Infobar"},
        {cmd::kViewPlaybar, "Show or hide the playbar\nToggle PlayBar"},
        {cmd::kViewZoombar, "Show or hide the zoombar\nToggle Zoombar"},
        {cmd::kViewFadebar, "Show or hide the fadebar\nToggle Fadebar"},
        {cmd::kViewMarkerbar, "Show or hide the markerbar\nToggle Markerbar"},
        {cmd::kViewMarkerList, "Show or hide the list of markers\nToggle Markers"},
    };
    return table;
}

MenuItemDef Item(int id, const char* text) {
    return {id, QString::fromUtf8(text), {}};
}
MenuItemDef Separator() {
    return {};
}
MenuItemDef FadeSubmenu() {
    return {0,
            QStringLiteral("Fa&de"),
            {Item(cmd::kFadeIn, "Fade &in"), Item(cmd::kFadeOut, "Fade &out"),
             Item(cmd::kAutoFade, "&Autofade"), Item(cmd::kDeleteFade, "&Delete fade"), Separator(),
             Item(cmd::kFadeCurve1, "Curve &1"), Item(cmd::kFadeCurve1 + 1, "Curve &2"),
             Item(cmd::kFadeCurve1 + 2, "Curve &3"), Item(cmd::kFadeCurve4, "Curve &4"), Separator(),
             Item(cmd::kFadeLevelDown, "Level do&wn"), Item(cmd::kFadeLevelUp, "Level u&p")}};
}
MenuItemDef HelpWebSites() {
    return {0, QStringLiteral("&WebSites"), {Item(cmd::kWebSite, "&Quellix")}};
}

}  // namespace

const char kOpenFilter[] =
    "audio files (MP3)|*.mp3;*.l3;*.rif;*.wav|raw audio files (MP3)|*.mp3;*.l3|all files|*.*||";

Prompt PromptOf(int id) {
    if (id >= cmd::kFileMruFirst && id <= cmd::kFileMruLast) {
        return {QStringLiteral("Open this document"), {}};
    }
    const auto& table = StringTable();
    const auto it = table.find(id);
    if (it == table.end()) {
        return {};
    }
    const QString text = QString::fromUtf8(it->second);
    const qsizetype brk = text.indexOf(QLatin1Char('\n'));
    return brk < 0 ? Prompt{text, {}} : Prompt{text.left(brk), text.mid(brk + 1)};
}

const std::vector<MenuDef>& MenuNoDocument() {
    static const std::vector<MenuDef> menu = {
        {QStringLiteral("&File"),
         {Item(cmd::kFileNew, "&New\tCtrl+N"), Item(cmd::kFileOpen, "&Open...\tCtrl+O"), Separator(),
          Item(cmd::kFilePrintSetup, "P&rint Setup..."), Item(cmd::kConfiguration, "Configuration..."),
          Separator(), Item(cmd::kFileMruFirst, "Recent File"), Separator(), Item(cmd::kAppExit, "E&xit")}},
        {QStringLiteral("&View"),
         {Item(cmd::kViewToolbar, "&Toolbar"), Item(cmd::kViewStatusBar, "&Status Bar")}},
        {QStringLiteral("&Help"),
         {Item(cmd::kHelpFinder, "&Help Topics"), HelpWebSites(), Separator(),
          Item(cmd::kAppAbout, "&About...")}},
    };
    return menu;
}

const std::vector<MenuDef>& MenuWithDocument() {
    static const std::vector<MenuDef> menu = {
        {QStringLiteral("&File"),
         {Item(cmd::kFileNew, "&New\tCtrl+N"), Item(cmd::kFileOpen, "&Open...\tCtrl+O"),
          Item(cmd::kFileClose, "&Close"), Item(cmd::kFileSave, "&Save\tCtrl+S"),
          Item(cmd::kFileSaveAs, "Save &As..."), Separator(), Item(cmd::kFilePrint, "&Print...\tCtrl+P"),
          Item(cmd::kFilePrintPreview, "Print Pre&view"), Item(cmd::kFilePrintSetup, "P&rint Setup..."),
          Item(cmd::kConfiguration, "Configuration..."), Separator(), Item(cmd::kFileSendMail, "Sen&d..."),
          Separator(), Item(cmd::kFileMruFirst, "Recent File"), Separator(), Item(cmd::kAppExit, "E&xit")}},
        {QStringLiteral("&Edit"),
         {Item(cmd::kEditUndo, "&Undo\tCtrl+Z"), Item(cmd::kEditRedo, "&Redo\tCtrl+Shift+Z"), Separator(),
          Item(cmd::kEditCut, "Cu&t\tCtrl+X"), Item(cmd::kEditCopy, "&Copy\tCtrl+C"),
          Item(cmd::kEditPaste, "&Paste\tCtrl+V"), Separator(),
          Item(cmd::kEditClear, "&Erase selection\tDel"), Item(cmd::kEditClearAll, "C&lear unselected"),
          Item(cmd::kEditSelectAll, "Select &All\tCtrl+A"), Separator(), FadeSubmenu()}},
        {QStringLiteral("&View"),
         {Item(cmd::kViewToolbar, "&Toolbar"), Separator(), Item(cmd::kViewPlaybar, "&Playbar"),
          Item(cmd::kViewZoombar, "&Zoombar"), Item(cmd::kViewFadebar, "&Fadebar"),
          Item(cmd::kViewMarkerbar, "&Markerbar"), Item(cmd::kViewMarkerList, "Mar&kers"), Separator(),
          Item(cmd::kViewAudiobar, "&Audiobar"), Item(cmd::kViewInfobar, "&Infobar"), Separator(),
          Item(cmd::kViewStatusBar, "&Statusbar")}},
        {QStringLiteral("&Zoom"),
         {Item(cmd::kZoomIn, "&in\tCtrl++"), Item(cmd::kZoomNormal, "&normal"),
          Item(cmd::kZoomOut, "&out\tCtrl+-"), Separator(), Item(cmd::kZoomToFit, "to &fit\tCtrl+0"),
          Item(cmd::kZoomToSelection, "to &selection")}},
        {QStringLiteral("&Play"),
         {Item(cmd::kPlayFromBeginning, "from &beginning"),
          Item(cmd::kPlayBehindSelection, "be&hind selection"), Separator(),
          Item(cmd::kPlaySelected, "&selected"), Item(cmd::kPlayUnselected, "&unselected"), Separator(),
          Item(cmd::kPlayFromPosition, "from &position"), Item(cmd::kPlayComplete, "&complete"), Separator(),
          Item(cmd::kPlayStop, "st&op"), Item(cmd::kPlayPause, "p&ause"), Separator(),
          Item(cmd::kPlayToggle, "play or s&top\tSpace"), Separator(),
          Item(cmd::kPlayLoopMode, "&loop mode")}},
        {QStringLiteral("&Window"),
         {Item(cmd::kWindowNew, "&New Window"), Item(cmd::kWindowCascade, "&Cascade"),
          Item(cmd::kWindowTile, "&Tile"), Item(cmd::kWindowArrange, "&Arrange Icons")}},
        {QStringLiteral("&Help"),
         {Item(cmd::kHelpFinder, "&Help Topics"), HelpWebSites(), Separator(),
          Item(cmd::kAppAbout, "&About...")}},
    };
    return menu;
}

const std::vector<Accelerator>& Accelerators() {
    // The Delete key alone is left to the view, which erases the selection with it.
    static const std::vector<Accelerator> table = {
        {QStringLiteral("Ctrl+N"), cmd::kFileNew},        {QStringLiteral("Ctrl+O"), cmd::kFileOpen},
        {QStringLiteral("Ctrl+S"), cmd::kFileSave},       {QStringLiteral("Ctrl+P"), cmd::kFilePrint},
        {QStringLiteral("Ctrl+Z"), cmd::kEditUndo},       {QStringLiteral("Alt+Backspace"), cmd::kEditUndo},
        {QStringLiteral("Ctrl+X"), cmd::kEditCut},        {QStringLiteral("Shift+Del"), cmd::kEditCut},
        {QStringLiteral("Ctrl+C"), cmd::kEditCopy},       {QStringLiteral("Ctrl+Ins"), cmd::kEditCopy},
        {QStringLiteral("Ctrl+V"), cmd::kEditPaste},      {QStringLiteral("Shift+Ins"), cmd::kEditPaste},
        {QStringLiteral("F6"), cmd::kNextPane},           {QStringLiteral("Shift+F6"), cmd::kPrevPane},
        {QStringLiteral("Shift+F1"), cmd::kContextHelp},  {QStringLiteral("F1"), cmd::kHelp},
        {QStringLiteral("Ctrl+Shift+Z"), cmd::kEditRedo}, {QStringLiteral("Ctrl+Y"), cmd::kEditRedo},
        {QStringLiteral("Ctrl+A"), cmd::kEditSelectAll},  {QStringLiteral("Space"), cmd::kPlayToggle},
        {QStringLiteral("Ctrl++"), cmd::kZoomIn},         {QStringLiteral("Ctrl+="), cmd::kZoomIn},
        {QStringLiteral("Ctrl+-"), cmd::kZoomOut},        {QStringLiteral("Ctrl+0"), cmd::kZoomToFit},
    };
    return table;
}

const std::vector<StandardAccelerator>& StandardAccelerators() {
    static const std::vector<StandardAccelerator> table = {
        {QKeySequence::New, cmd::kFileNew},       {QKeySequence::Open, cmd::kFileOpen},
        {QKeySequence::Save, cmd::kFileSave},     {QKeySequence::Print, cmd::kFilePrint},
        {QKeySequence::Undo, cmd::kEditUndo},     {QKeySequence::Redo, cmd::kEditRedo},
        {QKeySequence::Cut, cmd::kEditCut},       {QKeySequence::Copy, cmd::kEditCopy},
        {QKeySequence::Paste, cmd::kEditPaste},   {QKeySequence::SelectAll, cmd::kEditSelectAll},
        {QKeySequence::ZoomIn, cmd::kZoomIn},     {QKeySequence::ZoomOut, cmd::kZoomOut},
        {QKeySequence::HelpContents, cmd::kHelp}, {QKeySequence::SaveAs, cmd::kFileSaveAs},
    };
    return table;
}

const std::vector<ToolBarDef>& ToolBars() {
    static const std::vector<ToolBarDef> bars = {
        {QStringLiteral("standardBar"),
         QStringLiteral("Standard"),
         {cmd::kFileNew, cmd::kFileOpen, cmd::kFileSave, 0, cmd::kEditCut, cmd::kEditCopy, cmd::kEditPaste, 0,
          cmd::kFilePrint, 0, cmd::kAppAbout, cmd::kContextHelp}},
        {QStringLiteral("playBar"),
         QStringLiteral("Playbar"),
         {cmd::kPlayFromBeginning, cmd::kPlayBehindSelection, 0, cmd::kPlaySelected, cmd::kPlayUnselected, 0,
          cmd::kPlayFromPosition, cmd::kPlayComplete, 0, cmd::kPlayStop, cmd::kPlayPause}},
        {QStringLiteral("zoomBar"),
         QStringLiteral("Zoombar"),
         {cmd::kZoomIn, 0, cmd::kZoomNormal, 0, cmd::kZoomOut}},
        {QStringLiteral("fadeBar"),
         QStringLiteral("Fade"),
         {cmd::kFadeIn, cmd::kFadeOut, 0, cmd::kAutoFade, cmd::kDeleteFade, 0, cmd::kFadeCurve1,
          cmd::kFadeCurve1 + 1, cmd::kFadeCurve1 + 2, cmd::kFadeCurve4, 0, cmd::kFadeLevelDown,
          cmd::kFadeLevelUp}},
        {QStringLiteral("markerBar"),
         QStringLiteral("Marker"),
         {cmd::kCueInMode, cmd::kMarkerMode, cmd::kCueOutMode, 0, cmd::kCreateMarkerMode,
          cmd::kIdentifyMarkerMode, cmd::kDeleteMarkerMode}},
    };
    return bars;
}

namespace {

struct IconNames {
    const char* theme;
    const char* bundled;
};

const std::map<int, IconNames>& IconTable() {
    static const std::map<int, IconNames> table = {
        {cmd::kFileNew, {"document-new", "new"}},
        {cmd::kFileOpen, {"document-open", "open"}},
        {cmd::kFileSave, {"document-save", "save"}},
        {cmd::kEditCut, {"edit-cut", "cut"}},
        {cmd::kEditCopy, {"edit-copy", "copy"}},
        {cmd::kEditPaste, {"edit-paste", "paste"}},
        {cmd::kFilePrint, {"document-print", "print"}},
        {cmd::kAppAbout, {"help-about", "about"}},
        {cmd::kContextHelp, {"help-contextual", "context-help"}},
        {cmd::kPlayFromBeginning, {"", "play-from-beginning"}},
        {cmd::kPlayBehindSelection, {"", "play-behind-selection"}},
        {cmd::kPlaySelected, {"", "play-selected"}},
        {cmd::kPlayUnselected, {"", "play-unselected"}},
        {cmd::kPlayFromPosition, {"", "play-from-position"}},
        {cmd::kPlayComplete, {"media-playback-start", "play-complete"}},
        {cmd::kPlayStop, {"media-playback-stop", "stop"}},
        {cmd::kPlayPause, {"media-playback-pause", "pause"}},
        {cmd::kZoomIn, {"zoom-in", "zoom-in"}},
        {cmd::kZoomNormal, {"zoom-original", "zoom-normal"}},
        {cmd::kZoomOut, {"zoom-out", "zoom-out"}},
    };
    return table;
}

}  // namespace

QString ButtonLabelOf(int id) {
    static const std::map<int, const char*> labels = {
        {cmd::kFadeIn, "in"},
        {cmd::kFadeOut, "out"},
        {cmd::kAutoFade, "auto"},
        {cmd::kDeleteFade, "del"},
        {cmd::kFadeCurve1, "1"},
        {cmd::kFadeCurve1 + 1, "2"},
        {cmd::kFadeCurve1 + 2, "3"},
        {cmd::kFadeCurve4, "4"},
        {cmd::kFadeLevelDown, "-"},
        {cmd::kFadeLevelUp, "+"},
        {cmd::kCueInMode, "cue in"},
        {cmd::kMarkerMode, "marker"},
        {cmd::kCueOutMode, "cue out"},
        {cmd::kCreateMarkerMode, "create"},
        {cmd::kIdentifyMarkerMode, "identify"},
        {cmd::kDeleteMarkerMode, "delete"},
    };
    const auto it = labels.find(id);
    return it == labels.end() ? QString() : QString::fromLatin1(it->second);
}

QString ThemeIconOf(int id) {
    const auto it = IconTable().find(id);
    return it == IconTable().end() ? QString() : QString::fromLatin1(it->second.theme);
}

QString BundledIconOf(int id) {
    const auto it = IconTable().find(id);
    return it == IconTable().end() ? QString()
                                   : QStringLiteral(":/icons/%1.png").arg(QLatin1String(it->second.bundled));
}

QString QtFilterOf(const QString& classicFilter) {
    QStringList parts = classicFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) {
            break;
        }
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            // "*.*" means every file, with or without a dot in its name.
            if (pattern == QLatin1String("*.*")) {
                pattern = QStringLiteral("*");
            }
        }
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

}  // namespace zapp
