/*
 * Shows one address in a window of its own, in one of two ways settled once by the constructor.
 * Navigate sorts the address with IsOwnPage and builds either a text browser or a label with a
 * button, leaving the result in page_. The dialog has no layout, so Navigate and resizeEvent both
 * place page_ by hand.
 */
#include "app/web_page_dialog.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app/dialog_texts.h"
#include "app/dialog_units.h"

namespace zapp {

namespace {

// An address without a scheme, such as "help/index.html", counts as foreign and gets the button.
bool IsOwnPage(const QUrl& url) {
    return url.scheme() == QLatin1String("qrc") || url.isLocalFile();
}

}  // namespace

CWebPageDialog::CWebPageDialog(const QString& address, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      address_(address) {
    resize(zapp::DialogUnits(font()).Size(440, 236));
    setWindowTitle(address_);
    Navigate(address_);
}

void CWebPageDialog::Navigate(const QString& address) {
    const QUrl url(address);
    inPlace_ = IsOwnPage(url);
    if (inPlace_) {
        auto* browser = new QTextBrowser(this);
        // Links that leave the program's own pages go to the user's browser.
        browser->setOpenExternalLinks(true);
        browser->setSource(url);
        page_ = browser;
    } else {
        page_ = new QWidget(this);
        auto* layout = new QVBoxLayout(page_);
        layout->addStretch();
        auto* shown = new QLabel(page_);
        shown->setObjectName(QStringLiteral("address"));
        shown->setTextFormat(Qt::PlainText);
        shown->setText(address);
        shown->setAlignment(Qt::AlignCenter);
        shown->setWordWrap(true);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(shown);
        auto* open = new QPushButton(zapp::Texts().openInBrowser, page_);
        open->setObjectName(QStringLiteral("openInBrowser"));
        // The lambda holds its own copy of url, since Navigate has returned by the time the button
        // is clicked.
        connect(open, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(url); });
        layout->addWidget(open, 0, Qt::AlignHCenter);
        layout->addStretch();
    }
    page_->setObjectName(QStringLiteral("page"));
    page_->setGeometry(rect());
}

void CWebPageDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // page_ stays null until Navigate has built the page, and a resize before that has nothing to
    // place.
    if (page_ != nullptr) {
        page_->setGeometry(0, 0, width(), height());
        page_->update();
    }
}

}  // namespace zapp
