/*
 * Holds the tables that describe the program's commands to its user interface: prompts, menus,
 * shortcut keys, tool bars, icons and button labels, tied together by the command number. The
 * tables are function-local statics, built on first use. Menu texts and tool-bar titles are
 * translated while their table is built and then keep that language, whereas prompts and button
 * labels are stored as source texts and translated at each lookup. Looking up a number that has no
 * entry gives an empty result, not an error. A separate function converts a file-dialog filter
 * divided by bars into Qt's form.
 */
#include "app/command_table.h"

#include <QCoreApplication>
#include <QStringList>
#include <map>

#include "app/command_ids.h"

namespace zapp {

namespace {

// The framework's standard commands keep the framework's standard prompts; the program's own commands
// have their own entries.
const std::map<int, const char*>& StringTable() {
    // Each text has two parts divided by a line break, and PromptOf() separates them after
    // translation, so a translation has to keep the break. The map is searched by number: the
    // order of the entries has no effect, and only one of two entries with the same number would
    // survive.
    static const std::map<int, const char*> table = {
        {cmd::kConfiguration, QT_TRANSLATE_NOOP("Prompt", "Choose the audio output device\nConfiguration")},
        {cmd::kPlayFromBeginning,
         QT_TRANSLATE_NOOP(
             "Prompt",
             "Play audio from beginning to selected area\nPlay audio from beginning to selected area")},
        {cmd::kPlayUnselected, QT_TRANSLATE_NOOP("Prompt", "Play unselected audio\nPlay unselected audio")},
        {cmd::kPlayFromPosition,
         QT_TRANSLATE_NOOP("Prompt",
                           "Play audio from actual header position\nPlay audio from actual header position")},
        {cmd::kPlayComplete, QT_TRANSLATE_NOOP("Prompt", "Play audio\nPlay audio")},
        {cmd::kPlayStop, QT_TRANSLATE_NOOP("Prompt", "Stop audio\nStop audio")},
        {cmd::kPlayPause, QT_TRANSLATE_NOOP("Prompt", "Pause audio\nPause audio")},
        {cmd::kPlayBehindSelection,
         QT_TRANSLATE_NOOP("Prompt",
                           "Play audio from end of selected area\nPlay audio from end of selected area")},
        {cmd::kPlaySelected, QT_TRANSLATE_NOOP("Prompt", "Play selected audio\nPlay selected audio")},
        {cmd::kPlayLoopMode, QT_TRANSLATE_NOOP("Prompt", "Toggle loop mode\nToggle loop mode")},
        {cmd::kZoomNormal, QT_TRANSLATE_NOOP("Prompt", "Normal\nnormal")},
        {cmd::kZoomOut, QT_TRANSLATE_NOOP("Prompt", "Zoom out\nzoom out")},
        {cmd::kZoomIn, QT_TRANSLATE_NOOP("Prompt", "Zoom in\nzoom in")},
        {cmd::kWebSite, QT_TRANSLATE_NOOP("Prompt", "Show QUELLIX site\nQUELLIX site")},
        {cmd::kEditorPage, QT_TRANSLATE_NOOP("Prompt", "Show Editor page\nEditor page")},
        {cmd::kFadeIn, QT_TRANSLATE_NOOP("Prompt", "fade in\nfade in")},
        {cmd::kFadeOut, QT_TRANSLATE_NOOP("Prompt", "fade out\nfade out")},
        {cmd::kAutoFade, QT_TRANSLATE_NOOP("Prompt", "autofade\nautofade")},
        {cmd::kDeleteFade, QT_TRANSLATE_NOOP("Prompt", "delete fade\ndelete fade")},
        {cmd::kFadeCurve1, QT_TRANSLATE_NOOP("Prompt", "fadecurve 1\nfadecurve 1")},
        {cmd::kFadeCurve1 + 1, QT_TRANSLATE_NOOP("Prompt", "fadecurve 2\nfadecurve 2")},
        {cmd::kFadeCurve1 + 2, QT_TRANSLATE_NOOP("Prompt", "fadecurve 3\nfadecurve 3")},
        {cmd::kFadeCurve4, QT_TRANSLATE_NOOP("Prompt", "fadecurve 4\nfadecurve 4")},
        {cmd::kFadeLevelDown, QT_TRANSLATE_NOOP("Prompt", "fadelevel down\nfadelevel down")},
        {cmd::kFadeLevelUp, QT_TRANSLATE_NOOP("Prompt", "fadelevel up\nfadelevel up")},
        {cmd::kFadeOptions,
         QT_TRANSLATE_NOOP("Prompt",
                           "Set the fade depth and the lengths of the automatic fade\nFade options")},
        {cmd::kMarkerMode, QT_TRANSLATE_NOOP("Prompt", "marker mode\nmarker mode")},
        {cmd::kCueInMode, QT_TRANSLATE_NOOP("Prompt", "cue in mode\ncue in mode")},
        {cmd::kCueOutMode, QT_TRANSLATE_NOOP("Prompt", "cue out mode\ncue out mode")},
        {cmd::kDeleteMarkerMode, QT_TRANSLATE_NOOP("Prompt", "delete marker mode\ndelete marker mode")},
        {cmd::kCreateMarkerMode, QT_TRANSLATE_NOOP("Prompt", "create marker mode\ncreate marker mode")},
        {cmd::kIdentifyMarkerMode, QT_TRANSLATE_NOOP("Prompt", "identify marker mode\nidentify marker mode")},
        {cmd::kFileNew, QT_TRANSLATE_NOOP("Prompt", "Create a new document\nNew")},
        {cmd::kFileOpen, QT_TRANSLATE_NOOP("Prompt", "Open an existing document\nOpen")},
        {cmd::kFileClose, QT_TRANSLATE_NOOP("Prompt", "Close the active document\nClose")},
        {cmd::kFileSave, QT_TRANSLATE_NOOP("Prompt", "Save the active document\nSave")},
        {cmd::kFileSaveAs, QT_TRANSLATE_NOOP("Prompt", "Save the active document with a new name\nSave As")},
        {cmd::kFileSaveSelectionAs,
         QT_TRANSLATE_NOOP("Prompt", "Save the selected frames as a file of their own\nSave Selection As")},
        {cmd::kFileSplit,
         QT_TRANSLATE_NOOP("Prompt", "Cut the document into tracks, each a file of its own\nSplit")},
        {cmd::kFilePrintSetup,
         QT_TRANSLATE_NOOP("Prompt", "Change the printer and printing options\nPrint Setup")},
        {cmd::kFilePrint, QT_TRANSLATE_NOOP("Prompt", "Print the active document\nPrint")},
        {cmd::kFilePrintPreview, QT_TRANSLATE_NOOP("Prompt", "Display full pages\nPrint Preview")},
        {cmd::kFileSendMail,
         QT_TRANSLATE_NOOP("Prompt", "Send the active document through electronic mail\nSend Mail")},
        {cmd::kEditClear, QT_TRANSLATE_NOOP("Prompt", "Erase the selection\nErase")},
        {cmd::kEditClearAll, QT_TRANSLATE_NOOP("Prompt", "Erase unselected area\nErase unselected area")},
        {cmd::kEditCopy, QT_TRANSLATE_NOOP("Prompt", "Copy the selection and put it on the Clipboard\nCopy")},
        {cmd::kEditCut, QT_TRANSLATE_NOOP("Prompt", "Cut the selection and put it on the Clipboard\nCut")},
        {cmd::kEditPaste, QT_TRANSLATE_NOOP("Prompt", "Insert Clipboard contents\nPaste")},
        {cmd::kEditUndo, QT_TRANSLATE_NOOP("Prompt", "Undo the last action\nUndo")},
        {cmd::kEditRedo, QT_TRANSLATE_NOOP("Prompt", "Redo the previously undone action\nRedo")},
        {cmd::kEditSelectAll, QT_TRANSLATE_NOOP("Prompt", "Select the entire document\nSelect All")},
        {cmd::kEditSelectSilence,
         QT_TRANSLATE_NOOP("Prompt", "Select the next silent stretch after the cursor\nSelect Silence")},
        {cmd::kEditNormalize,
         QT_TRANSLATE_NOOP("Prompt",
                           "Measure the loudness and bring it to a target by level steps\nNormalize")},
        {cmd::kEditTrimSilence,
         QT_TRANSLATE_NOOP("Prompt", "Erase the silence at the start and at the end\nTrim Silence")},
        {cmd::kPlayToggle,
         QT_TRANSLATE_NOOP("Prompt",
                           "Play the selection, or from the cursor; stop when playing\nPlay or stop")},
        {cmd::kZoomToFit, QT_TRANSLATE_NOOP("Prompt", "Show the whole file in the window\nZoom to fit")},
        {cmd::kZoomToSelection,
         QT_TRANSLATE_NOOP("Prompt", "Show the selection in the window\nZoom to selection")},
        {cmd::kWindowNew,
         QT_TRANSLATE_NOOP("Prompt", "Open another window for the active document\nNew Window")},
        {cmd::kWindowArrange,
         QT_TRANSLATE_NOOP("Prompt", "Arrange icons at the bottom of the window\nArrange Icons")},
        {cmd::kWindowCascade,
         QT_TRANSLATE_NOOP("Prompt", "Arrange windows so they overlap\nCascade Windows")},
        {cmd::kWindowTile,
         QT_TRANSLATE_NOOP("Prompt", "Arrange windows as non-overlapping tiles\nTile Windows")},
        {cmd::kAppAbout,
         QT_TRANSLATE_NOOP("Prompt", "Display program information, version number and copyright\nAbout")},
        {cmd::kAppExit, QT_TRANSLATE_NOOP("Prompt", "Quit the application; prompts to save documents\nExit")},
        {cmd::kHelpFinder, QT_TRANSLATE_NOOP("Prompt", "List Help topics\nHelp Topics")},
        {cmd::kContextHelp,
         QT_TRANSLATE_NOOP("Prompt", "Display help for clicked on buttons, menus and windows\nHelp")},
        {cmd::kHelp, QT_TRANSLATE_NOOP("Prompt", "Display help for current task or command\nHelp")},
        {cmd::kNextPane, QT_TRANSLATE_NOOP("Prompt", "Switch to the next window pane\nNext Pane")},
        {cmd::kPrevPane,
         QT_TRANSLATE_NOOP("Prompt", "Switch back to the previous window pane\nPrevious Pane")},
        {cmd::kViewToolbar, QT_TRANSLATE_NOOP("Prompt", "Show or hide the toolbar\nToggle ToolBar")},
        {cmd::kViewStatusBar, QT_TRANSLATE_NOOP("Prompt", "Show or hide the statusbar\nToggle Statusbar")},
        {cmd::kViewAudiobar, QT_TRANSLATE_NOOP("Prompt", "Show or hide the audiobar\nToggle Audiobar")},
        {cmd::kViewInfobar, QT_TRANSLATE_NOOP("Prompt", "Show or hide the infobar\nToggle Infobar")},
        {cmd::kViewPlaybar, QT_TRANSLATE_NOOP("Prompt", "Show or hide the playbar\nToggle PlayBar")},
        {cmd::kViewZoombar, QT_TRANSLATE_NOOP("Prompt", "Show or hide the zoombar\nToggle Zoombar")},
        {cmd::kViewFadebar, QT_TRANSLATE_NOOP("Prompt", "Show or hide the fadebar\nToggle Fadebar")},
        {cmd::kViewMarkerbar, QT_TRANSLATE_NOOP("Prompt", "Show or hide the markerbar\nToggle Markerbar")},
        {cmd::kViewSilence,
         QT_TRANSLATE_NOOP("Prompt", "Show or hide the silent stretches on the levels\nToggle Silence")},
        {cmd::kViewMarkerList,
         QT_TRANSLATE_NOOP("Prompt", "Show or hide the list of markers\nToggle Markers")},
    };
    return table;
}

// Texts of the tables are marked for the translation tools where they stand and translated here.
MenuItemDef Item(int id, const char* text) {
    // The translation tools cannot read a text that arrives in a variable, so each caller marks
    // its literal with QT_TRANSLATE_NOOP. The context there must be "Menu" as it is here, or the
    // lookup finds no match and the source text is shown.
    return {id, QCoreApplication::translate("Menu", text), {}};
}
// A divider is an entry left at its defaults, without text or children. The submenus below have no
// command number either, so code that walks the tables must tell the two apart by text or
// children, not by the number.
MenuItemDef Separator() {
    return {};
}
// The submenu itself has number 0 because only its children are commands. The curve items rely on
// four consecutive numbers: kFadeCurve1 is 32805, the two without names of their own are 32806 and
// 32807, and kFadeCurve4 is 32808.
MenuItemDef FadeSubmenu() {
    return {0,
            QCoreApplication::translate("Menu", "Fa&de"),
            {Item(cmd::kFadeIn, QT_TRANSLATE_NOOP("Menu", "Fade &in")),
             Item(cmd::kFadeOut, QT_TRANSLATE_NOOP("Menu", "Fade &out")),
             Item(cmd::kAutoFade, QT_TRANSLATE_NOOP("Menu", "&Autofade")),
             Item(cmd::kDeleteFade, QT_TRANSLATE_NOOP("Menu", "&Delete fade")), Separator(),
             Item(cmd::kFadeCurve1, QT_TRANSLATE_NOOP("Menu", "Curve &1")),
             Item(cmd::kFadeCurve1 + 1, QT_TRANSLATE_NOOP("Menu", "Curve &2")),
             Item(cmd::kFadeCurve1 + 2, QT_TRANSLATE_NOOP("Menu", "Curve &3")),
             Item(cmd::kFadeCurve4, QT_TRANSLATE_NOOP("Menu", "Curve &4")), Separator(),
             Item(cmd::kFadeLevelDown, QT_TRANSLATE_NOOP("Menu", "Level do&wn")),
             Item(cmd::kFadeLevelUp, QT_TRANSLATE_NOOP("Menu", "Level u&p")), Separator(),
             Item(cmd::kFadeOptions, QT_TRANSLATE_NOOP("Menu", "Op&tions..."))}};
}
// Called by both menu sets, so the Help menu has the same submenu with and without a document. A
// further site needs an Item() here and an entry in StringTable() for its prompt.
MenuItemDef HelpWebSites() {
    return {0,
            QCoreApplication::translate("Menu", "&WebSites"),
            {Item(cmd::kWebSite, QT_TRANSLATE_NOOP("Menu", "&Quellix"))}};
}

}  // namespace

// Names and pattern lists alternate between bars, semicolons divide the patterns of one list, and
// a double bar ends the whole. The text is only marked here, so it has to be translated under
// "FileDialog" before QtFilterOf() converts it. A translation must keep the bars, since the
// conversion counts the parts in pairs.
const char kOpenFilter[] = QT_TRANSLATE_NOOP(
    "FileDialog",
    "audio files (MP3)|*.mp3;*.l3;*.rif;*.wav|raw audio files (MP3)|*.mp3;*.l3|all files|*.*||");

// Tries the recent-file range first, then the table, and splits what it finds at the line break. A
// number without an entry, such as kHelpIndex, gives an empty Prompt, so callers need not check
// the number beforehand.
Prompt PromptOf(int id) {
    // The sixteen numbers from 57616 to 57631 share one prompt and have no second text. They are
    // not in the table, so without this test they would come back empty.
    if (id >= cmd::kFileMruFirst && id <= cmd::kFileMruLast) {
        return {QCoreApplication::translate("Prompt", "Open this document"), {}};
    }
    const auto& table = StringTable();
    const auto it = table.find(id);
    if (it == table.end()) {
        return {};
    }
    // Translated before it is split, because the marked source text is the whole string including
    // its break; one half alone would match no translation.
    const QString text = QCoreApplication::translate("Prompt", it->second);
    const qsizetype brk = text.indexOf(QLatin1Char('\n'));
    // In the zoom-in text the break is at index 7, so left(7) gives "Zoom in" and mid(8) gives
    // "zoom in", with the break in neither. A text without a break becomes the first part whole
    // and leaves the second empty.
    return brk < 0 ? Prompt{text, {}} : Prompt{text.left(brk), text.mid(brk + 1)};
}

// The short menu set leaves out Edit, Zoom, Play and Window, and the File items that act on a
// document, such as Close, Save and Print.
const std::vector<MenuDef>& MenuNoDocument() {
    // Built once, at the first call, so the translators have to be installed before then; a
    // language change afterwards does not reach these texts.
    static const std::vector<MenuDef> menu = {
        {QCoreApplication::translate("Menu", "&File"),
         {Item(cmd::kFileNew, QT_TRANSLATE_NOOP("Menu", "&New\tCtrl+N")),
          Item(cmd::kFileOpen, QT_TRANSLATE_NOOP("Menu", "&Open...\tCtrl+O")), Separator(),
          Item(cmd::kFilePrintSetup, QT_TRANSLATE_NOOP("Menu", "P&rint Setup...")),
          Item(cmd::kConfiguration, QT_TRANSLATE_NOOP("Menu", "Configuration...")), Separator(),
          Item(cmd::kFileMruFirst, QT_TRANSLATE_NOOP("Menu", "Recent File")), Separator(),
          Item(cmd::kAppExit, QT_TRANSLATE_NOOP("Menu", "E&xit"))}},
        {QCoreApplication::translate("Menu", "&View"),
         {Item(cmd::kViewToolbar, QT_TRANSLATE_NOOP("Menu", "&Toolbar")),
          Item(cmd::kViewStatusBar, QT_TRANSLATE_NOOP("Menu", "&Status Bar"))}},
        {QCoreApplication::translate("Menu", "&Help"),
         {Item(cmd::kHelpFinder, QT_TRANSLATE_NOOP("Menu", "&Help Topics")), HelpWebSites(), Separator(),
          Item(cmd::kAppAbout, QT_TRANSLATE_NOOP("Menu", "&About..."))}},
    };
    return menu;
}

// File, View and Help are written out again here and not shared with MenuNoDocument(), so an item
// wanted in both sets must be added to both. Where the wording differs, as with "&Status Bar" and
// "&Statusbar", each needs its own translation.
const std::vector<MenuDef>& MenuWithDocument() {
    // The key after a tab is only text; the working keys are in Accelerators(), and the two must
    // be changed together. Ctrl+0, for example, stands in the Zoom menu here and beside kZoomToFit
    // there. Del is the exception, having no entry in that table. The ampersand marks the letter
    // that picks an item from the keyboard.
    static const std::vector<MenuDef> menu = {
        {QCoreApplication::translate("Menu", "&File"),
         {Item(cmd::kFileNew, QT_TRANSLATE_NOOP("Menu", "&New\tCtrl+N")),
          Item(cmd::kFileOpen, QT_TRANSLATE_NOOP("Menu", "&Open...\tCtrl+O")),
          Item(cmd::kFileClose, QT_TRANSLATE_NOOP("Menu", "&Close")),
          Item(cmd::kFileSave, QT_TRANSLATE_NOOP("Menu", "&Save\tCtrl+S")),
          Item(cmd::kFileSaveAs, QT_TRANSLATE_NOOP("Menu", "Save &As...")),
          Item(cmd::kFileSaveSelectionAs, QT_TRANSLATE_NOOP("Menu", "Save Se&lection As...")),
          Item(cmd::kFileSplit, QT_TRANSLATE_NOOP("Menu", "Spli&t...")), Separator(),
          Item(cmd::kFilePrint, QT_TRANSLATE_NOOP("Menu", "&Print...\tCtrl+P")),
          Item(cmd::kFilePrintPreview, QT_TRANSLATE_NOOP("Menu", "Print Pre&view")),
          Item(cmd::kFilePrintSetup, QT_TRANSLATE_NOOP("Menu", "P&rint Setup...")),
          Item(cmd::kConfiguration, QT_TRANSLATE_NOOP("Menu", "Configuration...")), Separator(),
          Item(cmd::kFileSendMail, QT_TRANSLATE_NOOP("Menu", "Sen&d...")), Separator(),
          Item(cmd::kFileMruFirst, QT_TRANSLATE_NOOP("Menu", "Recent File")), Separator(),
          Item(cmd::kAppExit, QT_TRANSLATE_NOOP("Menu", "E&xit"))}},
        {QCoreApplication::translate("Menu", "&Edit"),
         {Item(cmd::kEditUndo, QT_TRANSLATE_NOOP("Menu", "&Undo\tCtrl+Z")),
          Item(cmd::kEditRedo, QT_TRANSLATE_NOOP("Menu", "&Redo\tCtrl+Shift+Z")), Separator(),
          Item(cmd::kEditCut, QT_TRANSLATE_NOOP("Menu", "Cu&t\tCtrl+X")),
          Item(cmd::kEditCopy, QT_TRANSLATE_NOOP("Menu", "&Copy\tCtrl+C")),
          Item(cmd::kEditPaste, QT_TRANSLATE_NOOP("Menu", "&Paste\tCtrl+V")), Separator(),
          Item(cmd::kEditClear, QT_TRANSLATE_NOOP("Menu", "&Erase selection\tDel")),
          Item(cmd::kEditClearAll, QT_TRANSLATE_NOOP("Menu", "C&lear unselected")),
          Item(cmd::kEditSelectAll, QT_TRANSLATE_NOOP("Menu", "Select &All\tCtrl+A")),
          Item(cmd::kEditSelectSilence, QT_TRANSLATE_NOOP("Menu", "Select &Silence")),
          Item(cmd::kEditTrimSilence, QT_TRANSLATE_NOOP("Menu", "T&rim Silence at Both Ends")),
          Item(cmd::kEditNormalize, QT_TRANSLATE_NOOP("Menu", "&Normalize...")), Separator(), FadeSubmenu()}},
        {QCoreApplication::translate("Menu", "&View"),
         {Item(cmd::kViewToolbar, QT_TRANSLATE_NOOP("Menu", "&Toolbar")), Separator(),
          Item(cmd::kViewPlaybar, QT_TRANSLATE_NOOP("Menu", "&Playbar")),
          Item(cmd::kViewZoombar, QT_TRANSLATE_NOOP("Menu", "&Zoombar")),
          Item(cmd::kViewFadebar, QT_TRANSLATE_NOOP("Menu", "&Fadebar")),
          Item(cmd::kViewMarkerbar, QT_TRANSLATE_NOOP("Menu", "&Markerbar")),
          Item(cmd::kViewMarkerList, QT_TRANSLATE_NOOP("Menu", "Mar&kers")),
          Item(cmd::kViewSilence, QT_TRANSLATE_NOOP("Menu", "Show &Silence")), Separator(),
          Item(cmd::kViewAudiobar, QT_TRANSLATE_NOOP("Menu", "&Audiobar")),
          Item(cmd::kViewInfobar, QT_TRANSLATE_NOOP("Menu", "&Infobar")), Separator(),
          Item(cmd::kViewStatusBar, QT_TRANSLATE_NOOP("Menu", "&Statusbar"))}},
        {QCoreApplication::translate("Menu", "&Zoom"),
         {Item(cmd::kZoomIn, QT_TRANSLATE_NOOP("Menu", "&in\tCtrl++")),
          Item(cmd::kZoomNormal, QT_TRANSLATE_NOOP("Menu", "&normal")),
          Item(cmd::kZoomOut, QT_TRANSLATE_NOOP("Menu", "&out\tCtrl+-")), Separator(),
          Item(cmd::kZoomToFit, QT_TRANSLATE_NOOP("Menu", "to &fit\tCtrl+0")),
          Item(cmd::kZoomToSelection, QT_TRANSLATE_NOOP("Menu", "to &selection"))}},
        {QCoreApplication::translate("Menu", "&Play"),
         {Item(cmd::kPlayFromBeginning, QT_TRANSLATE_NOOP("Menu", "from &beginning")),
          Item(cmd::kPlayBehindSelection, QT_TRANSLATE_NOOP("Menu", "be&hind selection")), Separator(),
          Item(cmd::kPlaySelected, QT_TRANSLATE_NOOP("Menu", "&selected")),
          Item(cmd::kPlayUnselected, QT_TRANSLATE_NOOP("Menu", "&unselected")), Separator(),
          Item(cmd::kPlayFromPosition, QT_TRANSLATE_NOOP("Menu", "from &position")),
          Item(cmd::kPlayComplete, QT_TRANSLATE_NOOP("Menu", "&complete")), Separator(),
          Item(cmd::kPlayStop, QT_TRANSLATE_NOOP("Menu", "st&op")),
          Item(cmd::kPlayPause, QT_TRANSLATE_NOOP("Menu", "p&ause")), Separator(),
          Item(cmd::kPlayToggle, QT_TRANSLATE_NOOP("Menu", "play or s&top\tSpace")), Separator(),
          Item(cmd::kPlayLoopMode, QT_TRANSLATE_NOOP("Menu", "&loop mode"))}},
        {QCoreApplication::translate("Menu", "&Window"),
         {Item(cmd::kWindowNew, QT_TRANSLATE_NOOP("Menu", "&New Window")),
          Item(cmd::kWindowCascade, QT_TRANSLATE_NOOP("Menu", "&Cascade")),
          Item(cmd::kWindowTile, QT_TRANSLATE_NOOP("Menu", "&Tile")),
          Item(cmd::kWindowArrange, QT_TRANSLATE_NOOP("Menu", "&Arrange Icons"))}},
        {QCoreApplication::translate("Menu", "&Help"),
         {Item(cmd::kHelpFinder, QT_TRANSLATE_NOOP("Menu", "&Help Topics")), HelpWebSites(), Separator(),
          Item(cmd::kAppAbout, QT_TRANSLATE_NOOP("Menu", "&About..."))}},
    };
    return menu;
}

// These keys are written the same for every platform. A command may have several, as undo has
// Ctrl+Z and Alt+Backspace, but each key appears once, so none names two commands. Ctrl+= is
// listed beside Ctrl++ because on many keyboards plus is the shifted equals key, and zooming in
// then works without Shift.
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

// Qt resolves each of these standard keys to the shortcuts usual on the running platform, which
// may be several or none. All the commands except Save As also have a fixed key in Accelerators(),
// so the same key can come from both tables and must then name the same command, as Ctrl+N does
// for New. The key for Save As depends wholly on the platform.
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

// The first string of a bar is a name left untranslated, so it stays the same in every language,
// while the title after it is translated. In the button list 0, which is no command's number,
// divides groups, as after kFileSave in the standard bar.
const std::vector<ToolBarDef>& ToolBars() {
    // The buttons get their looks elsewhere by number: those of the standard, play and zoom bars
    // have entries in IconTable(), those of the fade and marker bars in ButtonLabelOf(). A new
    // button needs an entry in one of the two, or these tables give it neither picture nor label.
    static const std::vector<ToolBarDef> bars = {
        {QStringLiteral("standardBar"),
         QCoreApplication::translate("ToolBar", "Standard"),
         {cmd::kFileNew, cmd::kFileOpen, cmd::kFileSave, 0, cmd::kEditCut, cmd::kEditCopy, cmd::kEditPaste, 0,
          cmd::kFilePrint, 0, cmd::kAppAbout, cmd::kContextHelp}},
        {QStringLiteral("playBar"),
         QCoreApplication::translate("ToolBar", "Playbar"),
         {cmd::kPlayFromBeginning, cmd::kPlayBehindSelection, 0, cmd::kPlaySelected, cmd::kPlayUnselected, 0,
          cmd::kPlayFromPosition, cmd::kPlayComplete, 0, cmd::kPlayStop, cmd::kPlayPause}},
        {QStringLiteral("zoomBar"),
         QCoreApplication::translate("ToolBar", "Zoombar"),
         {cmd::kZoomIn, 0, cmd::kZoomNormal, 0, cmd::kZoomOut}},
        {QStringLiteral("fadeBar"),
         QCoreApplication::translate("ToolBar", "Fade"),
         {cmd::kFadeIn, cmd::kFadeOut, 0, cmd::kAutoFade, cmd::kDeleteFade, 0, cmd::kFadeCurve1,
          cmd::kFadeCurve1 + 1, cmd::kFadeCurve1 + 2, cmd::kFadeCurve4, 0, cmd::kFadeLevelDown,
          cmd::kFadeLevelUp}},
        {QStringLiteral("markerBar"),
         QCoreApplication::translate("ToolBar", "Marker"),
         {cmd::kCueInMode, cmd::kMarkerMode, cmd::kCueOutMode, 0, cmd::kCreateMarkerMode,
          cmd::kIdentifyMarkerMode, cmd::kDeleteMarkerMode}},
    };
    return bars;
}

namespace {

struct IconNames {
    // Name in the style of the desktop's icon themes, such as edit-cut.
    const char* theme;
    // File name without folder or ending; BundledIconOf() adds both.
    const char* bundled;
};

// One row serves both ThemeIconOf() and BundledIconOf(). Each call returns the same map, which is
// what lets them compare an iterator from one call with the end() of another.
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

// Only the sixteen commands of the fade and marker bars have a label here; other numbers give a
// null string. The label is translated at each call, so a call made after a language change
// returns the new text, unlike the bar titles in ToolBars().
QString ButtonLabelOf(int id) {
    static const std::map<int, const char*> labels = {
        {cmd::kFadeIn, QT_TRANSLATE_NOOP("ToolBar", "in")},
        {cmd::kFadeOut, QT_TRANSLATE_NOOP("ToolBar", "out")},
        {cmd::kAutoFade, QT_TRANSLATE_NOOP("ToolBar", "auto")},
        {cmd::kDeleteFade, QT_TRANSLATE_NOOP("ToolBar", "del")},
        {cmd::kFadeCurve1, QT_TRANSLATE_NOOP("ToolBar", "1")},
        {cmd::kFadeCurve1 + 1, QT_TRANSLATE_NOOP("ToolBar", "2")},
        {cmd::kFadeCurve1 + 2, QT_TRANSLATE_NOOP("ToolBar", "3")},
        {cmd::kFadeCurve4, QT_TRANSLATE_NOOP("ToolBar", "4")},
        {cmd::kFadeLevelDown, QT_TRANSLATE_NOOP("ToolBar", "-")},
        {cmd::kFadeLevelUp, QT_TRANSLATE_NOOP("ToolBar", "+")},
        {cmd::kCueInMode, QT_TRANSLATE_NOOP("ToolBar", "cue in")},
        {cmd::kMarkerMode, QT_TRANSLATE_NOOP("ToolBar", "marker")},
        {cmd::kCueOutMode, QT_TRANSLATE_NOOP("ToolBar", "cue out")},
        {cmd::kCreateMarkerMode, QT_TRANSLATE_NOOP("ToolBar", "create")},
        {cmd::kIdentifyMarkerMode, QT_TRANSLATE_NOOP("ToolBar", "identify")},
        {cmd::kDeleteMarkerMode, QT_TRANSLATE_NOOP("ToolBar", "delete")},
    };
    const auto it = labels.find(id);
    return it == labels.end() ? QString() : QCoreApplication::translate("ToolBar", it->second);
}

// For kFileNew this is "document-new". A number outside the table, such as a fade or marker
// command, gives a null string.
QString ThemeIconOf(int id) {
    const auto it = IconTable().find(id);
    return it == IconTable().end() ? QString() : QString::fromLatin1(it->second.theme);
}

// Builds a path in the form BundledIcon() takes: kFileNew has the bundled name "new" and gives
// ":/icons/new.png". Nothing is opened here, so a missing resource shows only later, as a null
// icon from BundledIcon().
QString BundledIconOf(int id) {
    const auto it = IconTable().find(id);
    return it == IconTable().end() ? QString()
                                   : QStringLiteral(":/icons/%1.png").arg(QLatin1String(it->second.bundled));
}

QString QtFilterOf(const QString& classicFilter) {
    // Empty parts are kept, which is the default of split(): the loop finds its end by one, and
    // dropping them would shift the pairs after an empty pattern list.
    QStringList parts = classicFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Testing i + 1 guarantees that the pattern part exists, so a last name without patterns is
    // left out.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) {
            // An empty name ends the list whatever follows it; with kOpenFilter this happens at i
            // = 6.
            break;
        }
        // Empty parts are skipped here, so a stray semicolon at the end of a list adds no empty
        // pattern.
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            // "*.*" means every file, with or without a dot in its name.
            if (pattern == QLatin1String("*.*")) {
                pattern = QStringLiteral("*");
            }
        }
        // Both values go into one arg() call, which fills the places in a single pass. With two
        // chained calls, a "%2" inside a filter name would itself be replaced by the patterns.
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

}  // namespace zapp
