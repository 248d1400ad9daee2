#pragma once
// The dockable list of the active document's markers: name and time of each, in the document's
// order. Double-click goes to a marker; F2 renames it.

#include <QDockWidget>
#include <QPointer>
#include <QTreeWidget>
#include <string>
#include <vector>

namespace zview {
class CZorvelMP3View;
}  // namespace zview

namespace zapp {

class CMarkerList : public QDockWidget {
  public:
    explicit CMarkerList(QWidget* parent = nullptr);

    // Shows the markers of `view`'s document (none without a view); rebuilt only when they changed.
    void Refresh(zview::CZorvelMP3View* view);
    QTreeWidget* Tree() const { return tree_; }

  private:
    struct Shown {
        std::int32_t position;
        std::string name;
        bool operator==(const Shown&) const = default;
    };

    void Rename(QTreeWidgetItem* item);

    QTreeWidget* tree_;
    QPointer<zview::CZorvelMP3View> view_;
    std::vector<Shown> shown_;
    bool filling_ = false;
};

}  // namespace zapp
