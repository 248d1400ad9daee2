/*
 * Builds the dialogs' wording once, on the first call of Texts, as a constant record that later
 * calls share. The version line takes its title, numbers and date from that record but looks up
 * its own pattern at each call. The web address is fixed at compile time, and the build stops if
 * it is not defined.
 */
#include "app/dialog_texts.h"
#include "platform/setting_keys.h"

#include <QCoreApplication>

#ifndef ZORVEL_WEBSITE
#error "ZORVEL_WEBSITE is set by the build (app/CMakeLists.txt)"
#endif

namespace zapp {

// The initializers are matched to the fields of DialogTexts by position, so two strings in the
// wrong order still compile and show up in each other's place. A translator installed after the
// first call changes nothing here.
const DialogTexts& Texts() {
    // Made at first use, after the catalogue of the system's language is installed; the title is
    // also the name the settings are kept under and stays as it is.
    static const DialogTexts texts{
        QCoreApplication::translate("Dialogs", "Configuration"),
        QCoreApplication::translate("Dialogs", "Audio output devices"),
        QCoreApplication::translate("Dialogs", "first available device"),
        QCoreApplication::translate("Dialogs", "OK"),

        QCoreApplication::translate("Dialogs", "About"),
        QString::fromLatin1(zplatform::kProgramName),
        3,
        0,
        QStringLiteral("Jun 29 1999"),
        QCoreApplication::translate("Dialogs",
                                    "A lossless editor for MPEG audio Layer III files:\n"
                                    "cut, copy, paste and fade without re-encoding.\n"
                                    "Made by Quellix Zidevavidevezo."),
        QCoreApplication::translate("Dialogs", "Contact"),
        QCoreApplication::translate("Dialogs",
                                    "News, updates and answers on our web site:\nHelp > WebSites > Quellix"),
        QCoreApplication::translate("Dialogs", "Help on each command:\npress F1."),
        QCoreApplication::translate("Dialogs", "Found a fault? Tell us\nthrough the web site."),

        QCoreApplication::translate("Dialogs", "Open in your web browser"),
    };
    return texts;
}

// The macro must expand to a quoted string literal, since QStringLiteral accepts nothing else.
QString WebSiteAddress() {
    return QStringLiteral(ZORVEL_WEBSITE);
}

QString TitleAndVersionLine() {
    const DialogTexts& texts = Texts();
    // The arguments fill only the translated pattern, so a percent sign in the title stays
    // untouched. Numbers are padded to two digits: 3 and 0 give "Version 03.00". A translation has
    // to keep all three place markers and both tabs.
    return texts.title + QCoreApplication::translate("Dialogs", "\tVersion %1.%2\t%3")
                             .arg(texts.versionMajor, 2, 10, QLatin1Char('0'))
                             .arg(texts.versionMinor, 2, 10, QLatin1Char('0'))
                             .arg(texts.buildDate);
}

}  // namespace zapp
