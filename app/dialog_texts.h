#pragma once
// Every text of the Configuration, About and web-page dialogs, kept together so that a build for
// another maker changes one file. The web-site address is a build setting (ZORVEL_WEBSITE).

#include <QString>

namespace zapp {

struct DialogTexts {
    // Configuration
    QString configurationCaption;
    QString audioDevicesLabel;
    QString firstAvailableDevice;
    QString ok;
    // About
    QString aboutCaption;
    QString title;  // the program's name, also the name the settings are kept under
    int versionMajor;
    int versionMinor;
    QString buildDate;
    QString makersNotice;  // three lines
    QString contactGroup;
    QString contactWide;  // two lines each
    QString contactLeft;
    QString contactRight;
    // Web page
    QString openInBrowser;
};

const DialogTexts& Texts();

// The maker's web-site address, as the build set it.
QString WebSiteAddress();

// The title followed by "\tVersion MM.mm\tDATE".
QString TitleAndVersionLine();

}  // namespace zapp
