#pragma once
// A resizable window showing one web page, with the page's address as its caption; the page fills the
// client area and follows every resize. No browser engine is built in: a page of the program's own
// (a "qrc:" or "file:" address) is shown in place, any other page as its address with a button that
// opens it in the user's web browser.

#include <QDialog>
#include <QString>

namespace zapp {

class CWebPageDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CWebPageDialog(const QString& address, QWidget* parent = nullptr);

    const QString& Address() const { return address_; }
    QWidget* Page() const { return page_; }
    // True when the page is shown in place rather than handed to the browser.
    bool ShowsPageInPlace() const { return inPlace_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Navigate(const QString& address);

    QString address_;
    QWidget* page_ = nullptr;
    bool inPlace_ = false;
};

}  // namespace zapp
