/*
 * Shows a view's markers as rows of name and time, and hands double-clicks and renames back to
 * that view. Refresh takes a snapshot of the document's markers and rebuilds the tree only when
 * the view or the snapshot differs from what was last shown. Rows are sorted by time, so each one
 * carries its marker's index in the document, which is what GotoMarker and RenameMarker are given.
 * While a rebuild runs, filling_ keeps its own item changes from being taken for the user's edits.
 */
#include "app/marker_list.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <algorithm>

#include "document/zorvel_mp3_doc.h"
#include "view/time_text.h"
#include "view/zorvel_mp3_view.h"

namespace zapp {

namespace {
constexpr int kIndexRole = Qt::UserRole;
}  // namespace

CMarkerList::CMarkerList(QWidget* parent)
    : QDockWidget(QCoreApplication::translate("MarkerList", "Markers"), parent) {
    setObjectName(QStringLiteral("markerList"));
    tree_ = new QTreeWidget(this);
    tree_->setColumnCount(2);
    tree_->setHeaderLabels({QCoreApplication::translate("MarkerList", "Name"),
                            QCoreApplication::translate("MarkerList", "Time")});
    tree_->setRootIsDecorated(false);
    tree_->setEditTriggers(QAbstractItemView::EditKeyPressed);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    setWidget(tree_);
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (view_ != nullptr) {
            view_->GotoMarker(item->data(0, kIndexRole).toInt());
        }
    });
    // Qt emits itemChanged for changes made in code too; without the filling_ test each setText in
    // Refresh would start a rename.
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (!filling_ && column == 0) {
            Rename(item);
        }
    });
}

void CMarkerList::Rename(QTreeWidgetItem* item) {
    const int index = item->data(0, kIndexRole).toInt();
    if (view_ == nullptr || index < 0) {
        return;
    }
    view_->RenameMarker(index, item->text(0).toStdString());
    // The document cuts long names; show what it kept.
    Refresh(view_);
}

void CMarkerList::Refresh(zview::CZorvelMP3View* view) {
    std::vector<Shown> now;
    if (view != nullptr) {
        for (const auto& marker : view->GetDocument().GetMarkers()) {
            now.push_back({marker.position, marker.Name()});
        }
    }
    // view_ turns null by itself when its view is destroyed. A later Refresh(nullptr) still
    // empties the list then, because the empty snapshot differs from shown_.
    if (view == view_ && now == shown_) {
        return;
    }
    const zdocument::CZorvelMP3Doc* doc = view != nullptr ? &view->GetDocument() : nullptr;
    filling_ = true;
    // The row number is kept, not the marker: clear() deletes the items. It is -1 when no row is
    // current.
    const int current = tree_->indexOfTopLevelItem(tree_->currentItem());
    tree_->clear();
    // In time order; each row keeps the marker's place in the document's list.
    std::vector<int> order(now.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<int>(i);
    }
    // Markers at 500, 100 and 500 give the order 1, 0, 2: equal positions stay in document order,
    // and the top row carries index 1.
    std::stable_sort(order.begin(), order.end(),
                     [&now](int a, int b) { return now[size_t(a)].position < now[size_t(b)].position; });
    for (const int index : order) {
        const Shown& marker = now[size_t(index)];
        auto* item = new QTreeWidgetItem(tree_);
        item->setData(0, kIndexRole, index);
        item->setText(0, QString::fromStdString(marker.name));
        // A negative position counts as 0; converted as it is, -1 would become 4294967295.
        const std::uint32_t at = static_cast<std::uint32_t>(std::max<std::int32_t>(marker.position, 0));
        item->setText(1, zview::TimeText(static_cast<int>(doc->GetTimeAt(at))));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    if (current >= 0 && current < tree_->topLevelItemCount()) {
        tree_->setCurrentItem(tree_->topLevelItem(current));
    }
    filling_ = false;
    view_ = view;
    shown_ = std::move(now);
}

}  // namespace zapp
