#include "app/dialog_texts.h"

#ifndef ZORVEL_WEBSITE
#error "ZORVEL_WEBSITE is set by the build (app/CMakeLists.txt)"
#endif

namespace zapp {

const DialogTexts& Texts() {
    static const DialogTexts texts{
        QStringLiteral("Configuration"),
        QStringLiteral("Audio output devices"),
        QStringLiteral("first available device"),
        QStringLiteral("OK"),

        QStringLiteral("About"),
        QStringLiteral("Zorvel MP3"),
        3,
        0,
        QStringLiteral("Jun 29 1999"),
        QStringLiteral("A lossless editor for MPEG audio Layer III files:\n"
                       "cut, copy, paste and fade without re-encoding.\n"
                       "Made by Quellix Zidevavidevezo."),
        QStringLiteral("Contact"),
        QStringLiteral("News, updates and answers on our web site:\nHelp > WebSites > Quellix"),
        QStringLiteral("Help on each command:\npress F1."),
        QStringLiteral("Found a fault? Tell us\nthrough the web site."),

        QStringLiteral("Open in your web browser"),
    };
    return texts;
}

QString WebSiteAddress() {
    return QStringLiteral(ZORVEL_WEBSITE);
}

QString TitleAndVersionLine() {
    const DialogTexts& texts = Texts();
    return texts.title + QString::asprintf("\tVersion %02d.%02d\t%s", texts.versionMajor, texts.versionMinor,
                                           texts.buildDate.toLatin1().constData());
}

}  // namespace zapp
