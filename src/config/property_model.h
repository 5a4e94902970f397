#pragma once
// What the property pane shows and does, without the widget: the rows of the
// protocol chosen in the selector, built from the catalogue and filled from
// the parameter file; validation of IP addresses; saving the parameter file.
// The grid widget shows Rows(), passes the operator's edits in, and forwards
// WM_SELECT_PROTOCOL and WM_SAVE_PROPERTIES here (HandlePosted, HandleSend).
// Everything runs on the GUI thread.

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/protocol_catalog.h"
#include "runtime/window_message.h"

namespace orvo {

// One grid row. `text` is the value as the grid shows it, and what a save reads.
struct PropertyRow {
    const CatalogItem* item = nullptr;  // into the model's catalogue
    ItemKind kind = KIND_NONE;
    std::string caption;
    std::string desc;
    std::string text;
    bool boolValue = false;  // int_bool
    int32_t intValue = 0;    // int_select, int_edit
    double doubleValue = 0;  // float_edit
};

class CPropertyModel {
public:
    // Reads the catalogue and the parameter file once (CConfigMgr's paths).
    CPropertyModel();
    CPropertyModel(const CPropertyModel&) = delete;
    CPropertyModel& operator=(const CPropertyModel&) = delete;

    // Rebuilds the rows for the first protocol whose index matches; sets
    // EnablePing and EnableStart from it. No match: no rows, flags unchanged.
    void Refresh(int index);

    // Validates every IP row, then, when something was modified, stores the
    // rows into the document and writes the file. Reports in the output pane.
    bool SaveParameters();

    // WM_SAVE_PROPERTIES: 1 at once while a save runs; otherwise commits the
    // edit in progress, saves, and answers the result (1 valid and saved).
    intptr_t OnSaveProperties();
    // The Save command: nothing while a save runs, else as WM_SAVE_PROPERTIES.
    void OnSaveCommand();
    // The grid's value-changed notification: marks modified and saves at once
    // unless a save is already running (a commit inside a save lands here).
    void OnValueChanged();
    // Enter on a selected row.
    void MarkModified() { modified_ = true; }

    // A row whose value differs from what the parameter file holds (a save
    // that was refused, or an edit not yet committed): the pane marks it.
    bool RowUnsaved(size_t row) const;
    bool AnyUnsaved() const;
    // 撤销修改: every row back to the saved value; nothing is written.
    void RevertEdits();
    // 恢复默认值: every stored row to the catalogue's default, then saved as
    // any committed edit is. False when the rows already are the defaults.
    bool RestoreDefaults();
    bool AtDefaults() const;

    // The row takes a new value as the grid's editor would give it, without
    // the notification. False for a row index out of range or of another kind.
    bool SetRowText(size_t row, std::string_view text);  // int_edit, float_edit, string_*
    bool SetRowBool(size_t row, bool value);             // int_bool
    bool SetRowSelect(size_t row, int32_t value);        // int_select
    // A row edit followed by the value-changed notification, as the operator does it.
    bool EditText(size_t row, std::string_view text);
    bool EditBool(size_t row, bool value);
    bool EditSelect(size_t row, int32_t value);

    // Called at the start of each save requested by message or command, so the
    // widget can commit the text still in its in-place editor (CommitEdit).
    void SetCommitEdit(std::function<void()> commitEdit) { commitEdit_ = std::move(commitEdit); }

    // Messages forwarded by the pane's window.
    intptr_t HandleSend(uint32_t msg, intptr_t wParam, intptr_t lParam);
    void HandlePosted(const WindowMessage& message);

    static bool IsValidIPv4(std::string_view text);

    bool Loaded() const { return loaded_; }
    bool Modified() const { return modified_; }
    bool Saving() const { return saving_; }
    const CProtocolCatalog& Catalog() const { return catalog_; }
    const Json::Value& Parameters() const { return params_; }
    // The protocol shown, or null when the grid is empty.
    const CatalogProtocol* Category() const { return category_; }
    const std::vector<PropertyRow>& Rows() const { return rows_; }

    // Display text of a select row: the option's caption, or the number itself.
    static std::string SelectText(const CatalogItem& item, int32_t value);
    // Display text of a yes/no row.
    static const char* BoolText(bool value);

private:
    std::string StoredValueText(const CatalogProtocol& protocol, const CatalogItem& item);
    void StoreRows();
    bool RunGuardedSave();

    CProtocolCatalog catalog_;
    Json::Value params_;
    bool loaded_ = false;
    bool modified_ = false;
    bool saving_ = false;
    const CatalogProtocol* category_ = nullptr;
    std::vector<PropertyRow> rows_;
    // The rows as the parameter file holds them (after loading or saving).
    std::vector<PropertyRow> savedRows_;
    std::function<void()> commitEdit_;
};

}  // namespace orvo
