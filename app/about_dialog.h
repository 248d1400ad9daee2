#pragma once
// The About dialog: the application icon, the title and version line, the maker's notice and a
// "Contact" group.

#include <QDialog>
#include <QString>

class QLabel;

class CAboutDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CAboutDialog(QWidget* parent = nullptr);

    const QString& TitleAndVersion() const { return m_titleVersion; }
    QLabel* TitleAndVersionControl() const { return m_titleVersionControl; }

  private:
    QString m_titleVersion;
    QLabel* m_titleVersionControl = nullptr;
};
