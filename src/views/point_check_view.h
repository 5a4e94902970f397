#pragma once
// The 对点 view (a document tab, one per device; until several devices
// exist, one per protocol): the device's point list with the state of each
// point's check, its filters, search and counts, the points outside the
// list, and the commands of the check. Keyboard first: Space confirms the
// selected rows, Delete marks them wrong, Enter opens the note; 遥控 acts on
// the selected remote control. The list and the check's state are kept in
// the configuration folder with the protocol, so a check goes on after a
// restart. Values arrive from the data pane's batches (ApplyBatch).

#include <QWidget>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/point_list.h"
#include "session/point_check.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;
class QToolBar;

namespace orvo::gui {

class CPointCheckModel;
class CPointCheckFilter;
class CUnlistedModel;

class CPointCheckView : public QWidget {
    Q_OBJECT
public:
    // `masterKey` names the files ("iec104_master"); `title` the device.
    CPointCheckView(std::string masterKey, const QString& title, KindBases bases,
                    QWidget* parent = nullptr);
    ~CPointCheckView() override;

    // The data pane's batch: each update with the posts the mailbox merged into it.
    using Batch = std::vector<std::pair<const PointUpdate*, uint64_t>>;
    void ApplyBatch(const Batch& batch);

    // Reads a point list through the mapping asker (its mapping is then
    // remembered for the file's layout) and starts a new check of it. False
    // when the file cannot be read or the operator cancels.
    bool ImportList(const QString& path);
    // The record; the kind follows the extension. Reports itself (a green
    // line, or the failure in a red line and a message box).
    bool ExportRecord(const QString& path);

    // Space, Delete, Enter and 遥控 on the selected rows.
    void ConfirmSelected();
    void MarkSelectedWrong();
    void EditNote();
    void ControlSelected();
    // Forgets every value and mark of the check (after asking).
    void Restart();

    // Asks the mapping of a workbook, starting from the one given (the
    // remembered or detected one); false when the operator cancels.
    using MappingAsker = std::function<bool(const QString& path, const xlsx::Workbook& book,
                                            const KindBases& bases, PointListMapping& mapping)>;
    void SetMappingAsker(MappingAsker asker) { askMapping_ = std::move(asker); }
    // The note of a row: the text typed, or nothing when cancelled.
    using NoteAsker = std::function<std::optional<QString>(const QString& current)>;
    void SetNoteAsker(NoteAsker asker) { askNote_ = std::move(asker); }
    // Opens the 遥控 dialog for a control's point number.
    void SetControlRequester(std::function<void(int32_t point)> request) {
        requestControl_ = std::move(request);
    }
    // Told the names of the list whenever it changes (the data pane's 描述).
    void SetNamesListener(
        std::function<void(const std::array<DescriptionMap, kPointKindCount>&)> listener);

    CPointCheck& Check() { return *check_; }
    const std::string& MasterKey() const { return masterKey_; }
    QTableView* Table() const { return table_; }
    QTableView* UnlistedTable() const { return unlisted_; }
    CPointCheckModel* Model() const { return model_; }
    CPointCheckFilter* Filter() const { return filter_; }
    QComboBox* StateFilter() const { return stateFilter_; }
    QComboBox* KindFilter() const { return kindFilter_; }
    QLineEdit* Search() const { return search_; }
    QLabel* Counts() const { return counts_; }
    QAction* Action(int32_t id) const;
    // "遥信 1/2 已确认  遥测 0/2 已确认 ... 未见 3  有误 0  越限 1  点表外 2".
    QString CountsText() const;
    // Writes the check's state (it is also written a moment after each
    // change): the text made now, the file written off the GUI thread, the
    // writes in order. WaitForSave waits for the last one.
    void SaveState();
    void WaitForSave();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolBar();
    void StartCheck(const PointList& list);
    void RowsChanged(bool flash);
    std::vector<int> SelectedRows() const;
    void UpdateCounts();
    void OnImport();
    void OnExport();

    std::string masterKey_;
    KindBases bases_;
    PointList list_;
    std::unique_ptr<CPointCheck> check_;
    CPointCheckModel* model_ = nullptr;
    CPointCheckFilter* filter_ = nullptr;
    CUnlistedModel* unlistedModel_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QTableView* table_ = nullptr;
    QTableView* unlisted_ = nullptr;
    QComboBox* stateFilter_ = nullptr;
    QComboBox* kindFilter_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* counts_ = nullptr;
    QTimer* saveTimer_ = nullptr;
    QTimer* tickTimer_ = nullptr;
    std::map<int32_t, QAction*> actions_;
    MappingAsker askMapping_;
    NoteAsker askNote_;
    std::function<void(int32_t)> requestControl_;
    std::function<void(const std::array<DescriptionMap, kPointKindCount>&)> namesListener_;
    bool countsDirty_ = false;
    std::future<bool> writing_;
};

}  // namespace orvo::gui
