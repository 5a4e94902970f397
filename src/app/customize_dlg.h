#pragma once
// "&Customize...": a keyboard page (one shortcut per command) and an options
// page (toolbar icon size, text under the icons). The frame applies the result
// and keeps it in the layout file's Shortcuts and Options sections.

#include <QDialog>
#include <QIcon>
#include <QKeySequence>
#include <vector>

class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QTabWidget;
class QTreeWidget;

namespace orvo::gui {

struct CustomizeCommand {
    int32_t id = 0;
    QString name;
    QIcon icon;
    QKeySequence keys;
    QKeySequence defaultKeys;
};

class CCustomizeDlg : public QDialog {
    Q_OBJECT
public:
    CCustomizeDlg(std::vector<CustomizeCommand> commands, int iconSize, bool textUnderIcons,
                  QWidget* parent = nullptr);

    const std::vector<CustomizeCommand>& Commands() const { return commands_; }
    int IconSize() const;
    bool TextUnderIcons() const;

    // Gives `keys` to the command; a command that had them loses them. False
    // for an unknown command.
    bool AssignKeys(int32_t id, const QKeySequence& keys);
    void ResetAll();

    QTabWidget* Pages() const { return pages_; }
    QTreeWidget* CommandList() const { return list_; }
    QKeySequenceEdit* KeyEdit() const { return keyEdit_; }
    QComboBox* IconSizeBox() const { return iconSize_; }
    QCheckBox* TextUnderIconsBox() const { return textUnder_; }

private:
    QWidget* BuildKeyboardPage();
    QWidget* BuildOptionsPage(int iconSize, bool textUnderIcons);
    void ShowKeys();
    void OnSelectionChanged();
    int SelectedIndex() const;

    std::vector<CustomizeCommand> commands_;
    QTabWidget* pages_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QKeySequenceEdit* keyEdit_ = nullptr;
    QLabel* note_ = nullptr;
    QComboBox* iconSize_ = nullptr;
    QCheckBox* textUnder_ = nullptr;
};

}  // namespace orvo::gui
