// The "Item Property" tab. Which text fills which column, and which properties get a row, is
// decided here; the texts themselves come from the record accessors and the name catalogue.
#include "app/browse/preview/DlgPriviewFileds.h"

#include <wx/sizer.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "app/browse/controls/ReportGrid.h"
#include "app/model/PropertyTagNames.h"
#include "shared/CMessageInfo.h"

namespace {

constexpr int kGridId = 10;

const std::vector<CReportGrid::Column> kColumns = {
    {L"Prop Tag", 80},           {L"Prop Tag Name", 150},   {L"Prop Type", 80},        {L"Prop Value", 150},
    {L"Prop Value In Hex", 150}, {L"Named Prop Name", 100}, {L"Named Prop Guid", 150},
};

// "0x" and the low 16 bits of the number as four lower-case hexadecimal digits; empty for 0.
std::wstring PropIdText(std::uint32_t number) {
    if (number == 0) return {};
    wchar_t text[8];
    std::swprintf(text, 8, L"0x%04x", static_cast<unsigned>(number & 0xFFFF));
    return text;
}

// The first bytes of a binary value in hexadecimal, in stored order, each pair behind a blank
// but the first; "…" follows when the value is longer. Binary values are no text: shown as
// characters they would be noise.
std::wstring BinaryValueText(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kShownBytes = 64;
    std::wstring text;
    text.reserve(kShownBytes * 3 + 2);
    for (std::size_t i = 0; i < bytes.size() && i < kShownBytes; ++i) {
        wchar_t digits[4];
        std::swprintf(digits, 4, L"%02x", bytes[i]);
        if (i > 0) text += L' ';
        text += digits;
    }
    if (bytes.size() > kShownBytes) text += L" \u2026";
    return text;
}

struct ValueTexts {
    std::wstring value;  // "Prop Value"
    std::wstring hex;    // "Prop Value In Hex"
};

// The two value columns by the value's type; display and hex are the texts of FormatValue. Other
// types show their display text in named rows only.
ValueTexts ValueColumns(const CSCPropertyData& value, const std::wstring& display, const std::wstring& hex,
                        bool named, int codePage) {
    switch (value.m_propertyType) {
        case 0x001E:  // PT_STRING8
        case 0x001F:  // PT_UNICODE
        case 0x0006:  // PT_CURRENCY: FormatValue writes the amount
            return {display, hex};
        case 0x0002:  // PT_SHORT
        case 0x0003:  // PT_LONG
            return {std::to_wstring(value.GetLong()), {}};
        case 0x000B:  // PT_BOOLEAN
            return {value.GetFirstByte() == 1 ? L"TRUE" : L"FALSE", {}};
        case 0x0040:  // PT_SYSTIME
            return {value.GetDateText(), hex};
        case 0x101E:    // PT_MV_STRING8
        case 0x101F: {  // PT_MV_UNICODE
            std::vector<std::wstring> list;
            std::wstring joined;
            value.GetMultiStrings(list, joined, codePage);
            return {joined, hex};
        }
        case 0x0102:  // PT_BINARY
        case 0x1102:  // PT_MV_BINARY
            return {BinaryValueText(value.Bytes()), hex};
        default:
            return {named ? display : std::wstring(), hex};
    }
}

// A value without bytes in memory (empty, or kept in a spill file) has no hex text and so no row:
// it is passed over before its text is read.
bool HasBytes(const CSCPropertyData& value) { return !value.Bytes().empty(); }

void AddTaggedRow(CReportGrid& grid, const CSCPropertyData& value, const CPropertyTagNames& names,
                  int codePage) {
    const std::wstring id = PropIdText(value.m_propertyId);
    const std::wstring type = value.GetTypeName();
    if (id.empty() || type.empty() || !HasBytes(value)) return;
    std::wstring display = value.GetString(codePage);
    const std::wstring hex = value.FormatValue(display, codePage);
    if (hex.empty()) return;
    const ValueTexts texts = ValueColumns(value, display, hex, false, codePage);
    grid.AddRow({id, names.GetPropertyTagName(value.GetPropTag()), type, texts.value, texts.hex, L"", L""});
}

// "sz: " and the string name in double quotes, else "id: " and the numeric name's id text.
std::wstring NamedNameText(const CSCNamedPropertyData& named) {
    if (!named.m_nameText.empty()) return L"sz: \"" + named.m_nameText + L"\"";
    const std::wstring id = PropIdText(static_cast<std::uint32_t>(named.m_numericName));
    return id.empty() ? std::wstring() : L"id: " + id;
}

void AddNamedRow(CReportGrid& grid, const CSCNamedPropertyData& named, const CPropertyTagNames& names,
                 int codePage) {
    if (!named.m_value || named.m_guidText.empty()) return;
    const CSCPropertyData& value = *named.m_value;
    const std::wstring nameText = NamedNameText(named);
    const std::wstring type = value.GetTypeName();
    if (nameText.empty() || type.empty() || !HasBytes(value)) return;
    std::wstring display = value.GetString(codePage);
    const std::wstring hex = value.FormatValue(display, codePage);
    if (hex.empty()) return;
    // Unmapped names are looked up by the store-local id.
    const auto numeric = static_cast<std::uint32_t>(named.m_numericName);
    const std::uint32_t key = ((numeric != 0 ? numeric : value.m_propertyId) << 16) | value.m_propertyType;
    const ValueTexts texts = ValueColumns(value, display, hex, true, codePage);
    grid.AddRow(
        {L"", names.GetNamedPropertyName(key), type, texts.value, texts.hex, nameText, named.m_guidText});
}

}  // namespace

CDlgPriviewFileds::CDlgPriviewFileds(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    SetBackgroundColour(*wxWHITE);
    m_grid = new CReportGrid(this, kGridId, kColumns);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_grid, 1, wxEXPAND | wxALL, 10);
    SetSizer(sizer);
}

void CDlgPriviewFileds::FillProperties(CMessageInfo* record) {
    m_grid->BeginBatch();
    m_grid->Clear();
    const CSCPropertySet* properties = record != nullptr ? record->GetProperties() : nullptr;
    if (properties != nullptr) {
        const CPropertyTagNames names;
        if (const CSCPropertyDataList* tagged = properties->GetTagList()) {
            for (const auto& value : *tagged) {
                if (value) AddTaggedRow(*m_grid, *value, names, properties->CodePage());
            }
        }
        if (const CSCNamedPropertyDataList* namedList = properties->GetNamedList()) {
            for (const auto& named : *namedList) {
                if (named) AddNamedRow(*m_grid, *named, names, properties->CodePage());
            }
        }
    }
    m_grid->EndBatch();
    m_grid->Relayout();
}
