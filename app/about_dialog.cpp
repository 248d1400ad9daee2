/*
 * Builds the about dialog: icon, title and version, notices, a contact group and an OK button.
 * Everything is placed by hand in the constructor, with no layout; positions are dialog units that
 * DialogUnits turns into pixels from the dialog's font, except for the icon. The widgets belong to
 * their Qt parents, which delete them.
 */
#include "app/about_dialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/dialog_texts.h"
#include "app/dialog_units.h"

namespace zapp {

namespace {

constexpr int kIconPixels = 32;

QLabel* Text(const QString& text, Qt::Alignment alignment, QWidget* parent, const QRect& place) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(alignment);
    // Wrapping lets long text use the height of its rectangle, as the label's size is fixed by
    // setGeometry.
    label->setWordWrap(true);
    label->setGeometry(place);
    return label;
}

}  // namespace

CAboutDialog::CAboutDialog(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      titleVersion_(zapp::TitleAndVersionLine()) {
    const zapp::DialogTexts& texts = zapp::Texts();
    const zapp::DialogUnits units(font());
    setWindowTitle(texts.aboutCaption);
    // Fixed, since no layout would move the children if the window were resized.
    setFixedSize(units.Size(219, 143));

    QIcon icon = QApplication::windowIcon();
    // Falls back on the icon in the program's resources when the application has set none.
    if (icon.isNull()) {
        icon = QIcon(QStringLiteral(":/icons/app.png"));
    }
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(icon.pixmap(kIconPixels, kIconPixels));
    iconLabel->setGeometry(0, 0, kIconPixels, kIconPixels);

    titleVersionControl_ =
        Text(titleVersion_, Qt::AlignHCenter | Qt::AlignTop, this, units.Rect(21, 0, 198, 20));
    titleVersionControl_->setObjectName(QStringLiteral("titleVersion"));
    Text(texts.makersNotice, Qt::AlignHCenter | Qt::AlignTop, this, units.Rect(0, 24, 219, 29));

    auto* contact = new QGroupBox(texts.contactGroup, this);
    contact->setGeometry(units.Rect(0, 55, 219, 51));
    // The group's texts are placed in dialog coordinates; the group is their parent, so shift them.
    const QPoint origin = contact->pos();
    // A child's geometry counts from its parent's corner: y 65 in a group at y 55 lands 10 units
    // down inside it.
    const auto inGroup = [&](int x, int y, int w, int h) {
        return units.Rect(x, y, w, h).translated(-origin);
    };
    Text(texts.contactWide, Qt::AlignLeft | Qt::AlignTop, contact, inGroup(7, 65, 204, 17));
    Text(texts.contactLeft, Qt::AlignLeft | Qt::AlignTop, contact, inGroup(7, 83, 86, 17));
    Text(texts.contactRight, Qt::AlignLeft | Qt::AlignTop, contact, inGroup(107, 83, 109, 17));

    // The band below the group is free; an OK button there is a plainer way out than the close box.
    auto* ok = new QPushButton(texts.ok, this);
    ok->setGeometry(units.Rect(84, 118, 50, 14));
    // Lets Enter press the button.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace zapp
