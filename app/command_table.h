#pragma once
// The program's resources as data: the command prompts, the menu bars without and with a document,
// the keyboard shortcuts and the tool bars with their button images (app/resource_names.md maps
// them to their old resource numbers).

#include <QKeySequence>
#include <QString>
#include <vector>

namespace zapp {

struct Prompt {
    QString statusText;  // shown in the status bar while the item or button is hovered
    QString toolTip;     // the text after the line break
};

// The prompt of a command; empty texts when the string table has none.
Prompt PromptOf(int id);

struct MenuItemDef {
    int id = 0;    // 0: a separator, or a submenu when `submenu` is not empty
    QString text;  // with its & mnemonic and, after a tab, the shortcut it shows
    std::vector<MenuItemDef> submenu;
};

struct MenuDef {
    QString title;
    std::vector<MenuItemDef> items;
};

const std::vector<MenuDef>& MenuNoDocument();    // while no document is open
const std::vector<MenuDef>& MenuWithDocument();  // while a document is open

struct Accelerator {
    QString keys;  // a QKeySequence in portable text form
    int id;
};
const std::vector<Accelerator>& Accelerators();
// Commands that take the platform's own keys for a standard action as well (Redo is Ctrl+Shift+Z
// here and Ctrl+Y elsewhere); keys the table above binds already stay with its command.
struct StandardAccelerator {
    QKeySequence::StandardKey key;
    int id;
};
const std::vector<StandardAccelerator>& StandardAccelerators();

struct ToolBarDef {
    QString objectName;
    QString title;
    std::vector<int> buttons;  // 0 marks a separator
};
// Standard, play and zoom, then fade and marker, in the order the window lays them out.
const std::vector<ToolBarDef>& ToolBars();
// The text of a button that shows a label in place of an image (the fade and marker bars).
QString ButtonLabelOf(int id);

// The freedesktop theme icon of a tool-bar command and the bundled image used when the theme has none.
QString ThemeIconOf(int id);
QString BundledIconOf(int id);

// The File Open filter in its classic "text|patterns|...||" form, and the same as a QFileDialog filter.
extern const char kOpenFilter[];
QString QtFilterOf(const QString& classicFilter);

}  // namespace zapp
