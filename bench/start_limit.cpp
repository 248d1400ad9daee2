// The limit of the editor's start: a minimal Qt Widgets program (a main window with a menu bar and
// a central widget that paints a rectangle and one text) that ends once its first paint is done,
// the way ZORVEL_MP3_QUIT_AFTER_BARS ends the editor. No program showing a Qt Widgets window starts
// faster on the same machine.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

class Canvas final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setPen(Qt::green);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("00:00:00.000"));
        QCoreApplication::exit(0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"));
    window.setCentralWidget(new Canvas);
    window.resize(900, 600);
    window.show();
    const int result = QApplication::exec();
    std::fflush(nullptr);
    std::_Exit(result);
}
