#pragma once
// The program's command numbers. Menus, keys and buttons name a command by its number, and the
// numbers are kept as they are: the standard commands (New, Open, Cut ...) from 57600 up, the
// program's own below them.

namespace zapp {

namespace cmd {

enum : int {
    kConfiguration = 147,

    kPlayFromBeginning = 32773,
    kPlayUnselected = 32774,
    kPlayFromPosition = 32776,
    kPlayComplete = 32777,
    kPlayStop = 32778,
    kPlayPause = 32779,
    kPlayBehindSelection = 32780,
    kPlaySelected = 32781,
    kPlayLoopMode = 32782,
    kZoomNormal = 32783,
    kZoomOut = 32784,
    kZoomIn = 32785,
    kWebSite = 32787,
    kEditorPage = 32788,
    // Commands of the view added later, numbered after the others.
    kPlayToggle = 32789,
    kZoomToFit = 32790,
    kZoomToSelection = 32791,
    kEditSelectSilence = 32792,
    kEditTrimSilence = 32793,
    kEditNormalize = 32794,
    kFileSplit = 32795,
    kFileSaveSelectionAs = 32796,

    kFadeIn = 32801,
    kFadeOut = 32802,
    kAutoFade = 32803,
    kDeleteFade = 32804,
    kFadeCurve1 = 32805,
    kFadeCurve4 = 32808,
    kFadeLevelDown = 32809,
    kFadeLevelUp = 32810,
    kMarkerMode = 32811,
    kCueInMode = 32812,
    kCueOutMode = 32813,
    kDeleteMarkerMode = 32816,
    kCreateMarkerMode = 32817,
    kIdentifyMarkerMode = 32818,
    kFadeOptions = 32819,

    kFileNew = 57600,
    kFileOpen = 57601,
    kFileClose = 57602,
    kFileSave = 57603,
    kFileSaveAs = 57604,
    kFilePrintSetup = 57606,
    kFilePrint = 57607,
    kFilePrintPreview = 57609,
    kFileSendMail = 57612,
    kFileMruFirst = 57616,
    kFileMruLast = 57631,

    kEditClear = 57632,
    kEditClearAll = 57633,
    kEditCopy = 57634,
    kEditCut = 57635,
    kEditPaste = 57637,
    kEditSelectAll = 57642,
    kEditUndo = 57643,
    kEditRedo = 57644,

    kWindowNew = 57648,
    kWindowArrange = 57649,
    kWindowCascade = 57650,
    kWindowTile = 57651,

    kAppAbout = 57664,
    kAppExit = 57665,
    kHelpIndex = 57666,
    kHelpFinder = 57667,
    kContextHelp = 57669,
    kHelp = 57670,
    kDefaultHelp = 57671,
    kNextPane = 57680,
    kPrevPane = 57681,

    kViewToolbar = 59392,
    kViewStatusBar = 59393,
    kViewAudiobar = 59424,
    kViewInfobar = 59425,
    kViewPlaybar = 59426,
    kViewZoombar = 59427,
    // Bars added later, numbered after the first four.
    kViewFadebar = 59428,
    kViewMarkerbar = 59429,
    kViewMarkerList = 59430,
    kViewSilence = 59431,
};

// How many entries the recent-file list keeps.
inline constexpr int kRecentFileCount = 5;

}  // namespace cmd

}  // namespace zapp
