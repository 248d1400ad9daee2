#pragma once
// The About dialog: the application icon, the title and version line, the maker's notice and a
// "Contact" group.

#include <QDialog>
#include <QString>

class QLabel;

namespace zapp {

class CAboutDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CAboutDialog(QWidget* parent = nullptr);

    const QString& TitleAndVersion() const { return titleVersion_; }
    QLabel* TitleAndVersionControl() const { return titleVersionControl_; }

  private:
    QString titleVersion_;
    QLabel* titleVersionControl_ = nullptr;
};

}  // namespace zapp
