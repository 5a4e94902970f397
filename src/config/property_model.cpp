#include "config/property_model.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "config/param_file.h"
#include "config/text_util.h"
#include "iec101/iec101_params.h"
#include "iec104/iec104_params.h"
#include "platform/text_format.h"
#include "runtime/config_mgr.h"
#include "runtime/json_params.h"
#include "runtime/protocol.h"
#include "runtime/records.h"
#include "runtime/trace.h"
#include "runtime/wnd_info.h"

namespace orvo {
namespace {

constexpr const char* kYes = "是";
constexpr const char* kNo = "否";
constexpr const char* kButtonText = "点按钮进入设置";
constexpr const char* kParseFailed = "配置文件解析失败";
constexpr const char* kInvalidIp =
    "参数未保存：%s \"%s\" 不符合IP规范，正确格式为 a.b.c.d，每段取值 0~255";
constexpr const char* kIpCaption = "IP地址";
constexpr const char* kSavedWithLabel = "参数已保存：[%s] %s";
constexpr const char* kSaved = "参数已保存：%s";
constexpr const char* kSaveFailed = "参数保存失败：无法写入配置文件！";
constexpr const char* kNotSaved = "参数未保存：";
constexpr const char* kBrokenFile =
    "参数未保存：参数文件 %s 无法解析，不予覆盖；请修正或删除该文件后重试";

using config_text::IsBlank;
using config_text::Trim;

// Formatting and parsing without the C locale's help: the GUI may switch the
// process locale, and a decimal comma must never reach the parameter file.
std::string FormatInt(int64_t v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string FormatFixed(double v, int decimals) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return "0";
    return std::string(buf, r.ptr);
}

// The leading decimal number of a text (blanks, sign, digits, point, exponent), 0 when none.
double LeadingDouble(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) return 0;
    const bool startsNumber =
        (text[i] >= '0' && text[i] <= '9') ||
        (text[i] == '.' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9');
    if (!startsNumber) return 0;  // no "inf" or "nan": they have no place in the file
    double v = 0;
    auto r =
        std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        v = HUGE_VAL;
    else if (r.ec != std::errc())
        return 0;
    return negative ? -v : v;
}

// Through single precision, as the grid and the file keep it; beyond float's
// range the value saturates rather than becoming infinite.
double ToSingle(double v) {
    if (std::isnan(v)) return 0;
    if (v > FLT_MAX) v = FLT_MAX;
    if (v < -FLT_MAX) v = -FLT_MAX;
    return static_cast<double>(static_cast<float>(v));
}

const char* OrNull(const std::optional<std::string>& s) {
    return s ? s->c_str() : "(null)";
}

bool IsObjectOrNull(const Json::Value& v) {
    return v.isObject() || v.isNull();
}

// The running master's own check of a protocol's values, so that a value
// Start would refuse never reaches the file.
ParamProblems CheckProtocolMember(const std::string& dataKey, const Json::Value& member) {
    const std::optional<Protocol> protocol = ProtocolFromDataKey(dataKey);
    if (!protocol) return {};
    if (*protocol == Protocol::Iec104) return CheckIec104Params(ReadIec104Params(member, nullptr));
    return CheckIec101Params(
        ReadIec101ParamsAsGiven(member, *protocol == Protocol::Iec101Balanced, nullptr));
}

// What the master uses for an integer key the protocol member lacks, where
// that follows the member's other values rather than the catalogue alone
// (the 104 master's t2_ack follows t1).
std::optional<int32_t> UsedForAbsentKey(const std::string& dataKey, const Json::Value& member,
                                        const std::string& key) {
    if (ProtocolFromDataKey(dataKey) != Protocol::Iec104) return std::nullopt;
    const Iec104Params used = ReadIec104Params(member, nullptr);
    for (const IntParamRow<Iec104Params>& row : Iec104ParamRows()) {
        if (key == row.key) return used.*row.member;
    }
    return std::nullopt;
}

// The parameter file is there and holds something that does not parse.
bool ParamFileBroken(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    Json::Value doc;
    return !ReadParamFile(doc);
}

}  // namespace

CPropertyModel::CPropertyModel() {
    CConfigMgr& cfg = CConfigMgr::Instance();
    catalog_.Load(cfg.CatalogPath());
    loaded_ = ReadParamFile(params_);
    if (!loaded_) TraceLine(TRACE_INFO, kParseFailed);
}

std::string CPropertyModel::StoredValueText(const CatalogProtocol& protocol,
                                            const CatalogItem& item) {
    if (!loaded_ || !protocol.dataKey || !item.dataKey) return item.defValue;
    // A root or protocol member that is not an object holds no values; looking
    // into it would be a type error, so the default shows instead.
    if (!IsObjectOrNull(params_)) return item.defValue;
    Json::Value& member = params_[*protocol.dataKey];
    if (!IsObjectOrNull(member)) return item.defValue;
    const Json::Value& v = member[*item.dataKey];  // leaves a null member when absent
    switch (v.type()) {
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
            // isInt also holds for a real with an integral value in range.
            if (v.isInt()) return FormatInt(v.asInt());
            return FormatFixed(v.asDouble(), 6);
        case Json::stringValue:
            return v.asString();
        case Json::nullValue:
            if (item.kind == KIND_INT_EDIT) {
                if (auto used = UsedForAbsentKey(*protocol.dataKey, member, *item.dataKey)) {
                    return FormatInt(*used);
                }
            }
            return item.defValue;
        default:
            return item.defValue;  // Boolean, array, object
    }
}

namespace {

// A row showing `valueText` as the stored value of `item`.
PropertyRow MakeRow(const CatalogItem& item, const std::string& valueText) {
    PropertyRow row;
    row.item = &item;
    row.kind = item.kind;
    row.caption = item.caption.value_or("");
    row.desc = item.desc;
    switch (item.kind) {
        case KIND_INT_BOOL:
            row.boolValue = LeadingInt(valueText) != 0;
            row.text = row.boolValue ? kYes : kNo;
            break;
        case KIND_INT_SELECT:
            row.intValue = LeadingInt(valueText);
            row.text = CPropertyModel::SelectText(item, row.intValue);
            break;
        case KIND_INT_EDIT:
            row.intValue = LeadingInt(valueText);
            row.text = FormatInt(row.intValue);
            break;
        case KIND_FLOAT_EDIT:
            row.doubleValue = ToSingle(LeadingDouble(valueText));
            row.text = FormatFixed(row.doubleValue, 5);
            break;
        case KIND_STRING_EDIT:
            row.text = valueText;
            break;
        case KIND_STRING_IP:
            row.text = valueText;
            break;
        case KIND_OTHER_BUTTON:
            row.text = kButtonText;
            break;
        case KIND_NONE:
            break;
    }
    return row;
}

}  // namespace

void CPropertyModel::Refresh(int index) {
    TraceScope scope("CPropertyModel::Refresh");
    TraceFormat(TRACE_INFO, "idx = %d", index);
    rows_.clear();
    category_ = nullptr;
    const CatalogProtocol* protocol = catalog_.FindByIndex(index);
    if (protocol == nullptr) return;  // empty grid; the flags keep their values

    CConfigMgr& cfg = CConfigMgr::Instance();
    cfg.EnablePing = protocol->ping != 0;
    cfg.EnableStart = protocol->start != 0;
    category_ = protocol;

    for (const CatalogItem& item : protocol->items) {
        TraceFormat(TRACE_INFO, "pCaption:%s,pSaveKey:%s,pDesc:%s,pDefaultValue:%s,pDataType:%s",
                    OrNull(item.caption), OrNull(item.dataKey), item.desc.c_str(),
                    item.defValue.c_str(), OrNull(item.dataType));
        std::string valueText = StoredValueText(*protocol, item);
        TraceFormat(TRACE_INFO, "nType=%d", static_cast<int>(item.kind));
        if (item.kind == KIND_NONE) continue;

        PropertyRow row = MakeRow(item, valueText);
        if (item.kind == KIND_STRING_IP) cfg.SetDeviceAddress(valueText);
        rows_.push_back(std::move(row));
    }
    savedRows_ = rows_;
}

std::string CPropertyModel::SelectText(const CatalogItem& item, int32_t value) {
    for (const CatalogOption& o : item.options) {
        if (o.value == value) return o.caption;
    }
    return FormatInt(value);  // a value outside the options is kept and shown as it is
}

const char* CPropertyModel::BoolText(bool value) {
    return value ? kYes : kNo;
}

bool CPropertyModel::SetRowText(size_t row, std::string_view text) {
    if (row >= rows_.size()) return false;
    PropertyRow& r = rows_[row];
    switch (r.kind) {
        case KIND_INT_EDIT:
            r.intValue = LeadingInt(text);
            r.text = FormatInt(r.intValue);
            return true;
        case KIND_FLOAT_EDIT:
            r.doubleValue = LeadingDouble(text);
            r.text = FormatFixed(r.doubleValue, 5);
            return true;
        case KIND_STRING_EDIT:
            r.text = std::string(text);
            return true;
        case KIND_STRING_IP:
            r.text = std::string(text);
            // Ping takes the address the pane shows, valid or not (it checks),
            // never the one saved last.
            CConfigMgr::Instance().SetDeviceAddress(std::string(Trim(text)));
            return true;
        default:
            return false;
    }
}

bool CPropertyModel::SetRowBool(size_t row, bool value) {
    if (row >= rows_.size() || rows_[row].kind != KIND_INT_BOOL) return false;
    rows_[row].boolValue = value;
    rows_[row].text = value ? kYes : kNo;
    return true;
}

bool CPropertyModel::SetRowSelect(size_t row, int32_t value) {
    if (row >= rows_.size() || rows_[row].kind != KIND_INT_SELECT) return false;
    rows_[row].intValue = value;
    rows_[row].text = SelectText(*rows_[row].item, value);
    return true;
}

bool CPropertyModel::EditText(size_t row, std::string_view text) {
    if (!SetRowText(row, text)) return false;
    OnValueChanged();
    return true;
}

bool CPropertyModel::EditBool(size_t row, bool value) {
    if (!SetRowBool(row, value)) return false;
    OnValueChanged();
    return true;
}

bool CPropertyModel::EditSelect(size_t row, int32_t value) {
    if (!SetRowSelect(row, value)) return false;
    OnValueChanged();
    return true;
}

bool CPropertyModel::IsValidIPv4(std::string_view text) {
    text = Trim(text);
    if (text.empty()) return false;
    int parts = 0;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        std::string_view part = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 3) return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (part.size() > 1 && part[0] == '0') return false;
        if (value > 255) return false;
        if (++parts > 4) return false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

void CPropertyModel::StoreRows() {
    if (category_ == nullptr || !category_->dataKey) return;
    // A hand-made file whose root or protocol member is not an object cannot
    // hold the values; it is replaced, since it could not be read either.
    if (!IsObjectOrNull(params_)) {
        TraceLine(TRACE_WORN, "protocals.json: root is not an object, replaced");
        params_ = Json::Value(Json::objectValue);
    }
    Json::Value& member = params_[*category_->dataKey];
    if (!IsObjectOrNull(member)) {
        TraceFormat(TRACE_WORN, "protocals.json: %s is not an object, replaced",
                    category_->dataKey->c_str());
        member = Json::Value(Json::objectValue);
    }
    CConfigMgr& cfg = CConfigMgr::Instance();
    for (const PropertyRow& row : rows_) {
        const CatalogItem& item = *row.item;
        if (!item.dataKey || !item.dataType) continue;
        Json::Value& slot = member[*item.dataKey];
        switch (row.kind) {
            case KIND_INT_BOOL:
                slot = Json::Value(row.boolValue ? 1 : 0);  // an integer, not a JSON Boolean
                break;
            case KIND_INT_SELECT:
                slot = Json::Value(row.intValue);
                break;
            case KIND_INT_EDIT:
                slot = Json::Value(LeadingInt(row.text));
                break;
            case KIND_FLOAT_EDIT:
                slot = Json::Value(ToSingle(LeadingDouble(row.text)));
                break;
            case KIND_STRING_EDIT:
                slot = Json::Value(row.text);
                break;
            case KIND_STRING_IP: {
                std::string address(Trim(row.text));
                slot = Json::Value(address);
                cfg.SetDeviceAddress(address);
                break;
            }
            case KIND_OTHER_BUTTON:
            case KIND_NONE:
                break;
        }
    }
}

bool CPropertyModel::SaveParameters() {
    TraceScope scope("CPropertyModel::SaveParameters");
    // Validation comes first: an invalid address blocks Start even when nothing was edited.
    for (const PropertyRow& row : rows_) {
        if (row.kind != KIND_STRING_IP) continue;
        std::string address(Trim(row.text));
        if (IsValidIPv4(address)) continue;
        const std::string& caption =
            row.item->caption && !row.item->caption->empty() ? *row.item->caption : kIpCaption;
        CWndInfo::PostOutputText(platform::Format(kInvalidIp, caption.c_str(), address.c_str()),
                                 COLOR_RED);
        return false;
    }
    if (!modified_) return true;

    const std::string path = CConfigMgr::Instance().ParamPath();
    // A file that does not parse is the operator's to repair: writing the
    // pane's values (the defaults, for a file that could not be read) over it
    // would replace it silently.
    if (ParamFileBroken(path)) {
        CWndInfo::PostOutputText(platform::Format(kBrokenFile, path.c_str()), COLOR_RED);
        return false;
    }
    const Json::Value previous = params_;
    StoreRows();
    if (category_ != nullptr && category_->dataKey && params_.isObject()) {
        const ParamProblems problems =
            CheckProtocolMember(*category_->dataKey, params_[*category_->dataKey]);
        if (!problems.empty()) {
            for (const std::string& line : problems.lines)
                CWndInfo::PostOutputText(kNotSaved + line, COLOR_RED);
            params_ = previous;
            return false;  // still modified: the rows keep what the operator typed
        }
    }
    std::string label;
    if (category_ != nullptr && category_->caption) label = *category_->caption;
    if (!WriteParamFile(params_)) {
        CWndInfo::PostOutputText(kSaveFailed, COLOR_RED);
        return false;  // still modified: the Save button stays enabled
    }
    modified_ = false;
    savedRows_ = rows_;
    // The file now holds this document: a protocol shown later must show what
    // was saved, not its defaults, or its next save would overwrite the values.
    loaded_ = true;
    CWndInfo::PostOutputText(label.empty()
                                 ? platform::Format(kSaved, path.c_str())
                                 : platform::Format(kSavedWithLabel, label.c_str(), path.c_str()),
                             COLOR_GREEN);
    return true;
}

bool CPropertyModel::RunGuardedSave() {
    saving_ = true;
    if (commitEdit_) commitEdit_();
    bool ok = SaveParameters();
    saving_ = false;
    return ok;
}

intptr_t CPropertyModel::OnSaveProperties() {
    if (saving_) return 1;
    return RunGuardedSave() ? 1 : 0;
}

void CPropertyModel::OnSaveCommand() {
    if (saving_) return;
    RunGuardedSave();
}

namespace {

bool SameValue(const PropertyRow& a, const PropertyRow& b) {
    return a.text == b.text && a.boolValue == b.boolValue && a.intValue == b.intValue &&
           a.doubleValue == b.doubleValue;
}

}  // namespace

bool CPropertyModel::RowUnsaved(size_t row) const {
    if (row >= rows_.size() || row >= savedRows_.size()) return false;
    return !SameValue(rows_[row], savedRows_[row]);
}

bool CPropertyModel::AnyUnsaved() const {
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (RowUnsaved(r)) return true;
    }
    return false;
}

void CPropertyModel::RevertEdits() {
    if (rows_.size() != savedRows_.size()) return;
    rows_ = savedRows_;
    modified_ = false;
    for (const PropertyRow& row : rows_) {
        if (row.kind == KIND_STRING_IP) CConfigMgr::Instance().SetDeviceAddress(row.text);
    }
}

bool CPropertyModel::AtDefaults() const {
    for (const PropertyRow& row : rows_) {
        if (row.item == nullptr || row.kind == KIND_OTHER_BUTTON) continue;
        if (!SameValue(row, MakeRow(*row.item, row.item->defValue))) return false;
    }
    return true;
}

bool CPropertyModel::RestoreDefaults() {
    if (AtDefaults()) return false;
    for (PropertyRow& row : rows_) {
        if (row.item == nullptr || row.kind == KIND_OTHER_BUTTON) continue;
        row = MakeRow(*row.item, row.item->defValue);
    }
    OnValueChanged();
    return true;
}

void CPropertyModel::OnValueChanged() {
    modified_ = true;
    if (!saving_) RunGuardedSave();
}

intptr_t CPropertyModel::HandleSend(uint32_t msg, intptr_t, intptr_t) {
    if (msg == WM_SAVE_PROPERTIES) return OnSaveProperties();
    return 0;
}

void CPropertyModel::HandlePosted(const WindowMessage& message) {
    if (message.msg == WM_SELECT_PROTOCOL) Refresh(static_cast<int>(message.wParam));
}

}  // namespace orvo
