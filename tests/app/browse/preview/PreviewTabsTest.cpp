// The preview's property, recipient and attachment tabs in a plain window, filled from records
// made here: which properties get a row and with which texts, the attachment and recipient
// columns, sorting, and saving the selected attachments by their position in the message. The
// screenshots show the tabs filled from a real message of a store fixture.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/headerctrl.h>
#include <wx/menu.h>
#include <wx/notebook.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/browse/controls/CommandIds.h"
#include "app/browse/controls/ReportGrid.h"
#include "app/browse/preview/DlgPriviewAttachment.h"
#include "app/browse/preview/DlgPriviewFileds.h"
#include "app/browse/preview/DlgPriviewRecipient.h"
#include "app/model/CommandTable.h"
#include "app/model/ParserLibrary.h"
#include "platform/Text.h"
#include "shared/CMessageInfo.h"
#include "shared/ParserProtocol.h"
#include "tests/app/browse/BrowseFixture.h"
#include "tests/support/RecordingTree.h"

namespace guitest {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::wstring>;

// Low byte first and without a terminating zero: "Hi!" becomes 48 00 69 00 21 00.
Bytes Utf16(const std::wstring& text) {
    const std::string raw = platform::Utf16LeFromWide(text);
    return Bytes(raw.begin(), raw.end());
}

// One byte for each character, used as the content of attachments.
Bytes Ansi(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The value's little-endian bytes, count bytes of them.
Bytes Le(std::uint64_t value, int count) {
    // The lowest byte goes first, so 0xFFFFFFFE in 4 bytes gives fe ff ff ff, which reads back as
    // -2 when taken as signed. The count may be at most 8, as a shift by 64 or more is undefined.
    Bytes bytes;
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

// The size handed over is that of the bytes, so an empty vector makes a property of length 0.
// Without a GUID and a name the call describes a tagged property; the tests of named ones pass a
// GUID.
void Add(CSCPropertySet& set, std::uint16_t id, std::uint16_t type, const Bytes& bytes,
         const std::wstring& guid = L"", const std::wstring& name = L"") {
    set.AddProperty(id, type, static_cast<std::uint32_t>(bytes.size()), bytes.data(), guid, name);
}

// For the property tab the seven texts are the id, the property's name, its type, the value, the
// bytes as hex, the name or number of a named property, and its GUID.
Texts RowTexts(const CReportGrid& grid, int row) {
    Texts texts;
    for (int col = 0; col < grid.GetNumberCols(); ++col) texts.push_back(grid.Text(row, col).ToStdWstring());
    return texts;
}

// The rows come in the shown order, top to bottom.
std::vector<Texts> AllRows(const CReportGrid& grid) {
    std::vector<Texts> rows;
    for (int row = 0; row < grid.GetNumberRows(); ++row) rows.push_back(RowTexts(grid, row));
    return rows;
}

// A click on a column title as the title bar reports it.
void ClickTitle(CReportGrid& grid, int col) {
    // The event goes straight to the title bar's handler, so no mouse position matters. It is
    // handled before the call returns, and the caller can look at the sorted rows without pumping
    // events.
    wxHeaderCtrl* header = grid.GetGridColHeader();
    // A failed assertion leaves this helper alone; the calling test goes on.
    ASSERT_NE(header, nullptr);
    wxHeaderCtrlEvent event(wxEVT_HEADER_CLICK, header->GetId());
    event.SetEventObject(header);
    event.SetColumn(col);
    header->GetEventHandler()->ProcessEvent(event);
}

// Puts each text in brackets for the failure messages, so that an empty column shows as [] and can
// be told from a missing one.
std::string Show(const Texts& texts) {
    std::string shown;
    for (const auto& text : texts) shown += "[" + platform::Utf8FromWide(text) + "]";
    return shown;
}

// A plain window that holds the tab under test.
class PreviewTabs : public testing::Test {
protected:
    void SetUp() override {
        m_frame = new wxFrame(nullptr, wxID_ANY, L"tabs", wxPoint(0, 0), wxSize(900, 400));
        m_frame->Show();
    }
    void TearDown() override {
        // Destroying a frame puts its deletion off until events are handled, so the pump lets it
        // happen before the next test. The tab is a child of the frame and goes with it, which is
        // why no test deletes one.
        m_frame->Destroy();
        PumpFor(std::chrono::milliseconds(20));
    }
    // The arguments follow the parent window in the panel's constructor; the attachment tab takes
    // its main frame there, which may be nullptr. The size event makes the frame stretch its one
    // child over the client area, as it was already shown when the panel came.
    template <typename Panel, typename... Args>
    Panel* Make(Args... args) {
        auto* panel = new Panel(m_frame, args...);
        m_frame->SendSizeEvent();
        return panel;
    }

    wxFrame* m_frame = nullptr;
};

// Stands in the last column of the named rows exactly as it is written here.
const std::wstring kGuid = L"{00062008-0000-0000-C000-000000000046}";

TEST_F(PreviewTabs, PropertyRowsByTypeAndKind) {
    testsupport::TempFolder temp;
    // Holds a value kept in a file instead of in memory. The case that uses it expects no row,
    // although the id and type alone would give one.
    const std::wstring spillFile = temp.WriteFile(L"value.Bin", Utf16(L"a long text kept on disk"));
    // The number is 0x11f71fb04cb. Stored it begins with cb 04 fb, while the hex column shows it
    // highest byte first and padded to 8 bytes.
    const Bytes longLong = Le(1234567890123ULL, 8);
    const std::wstring longLongHex = L" 00 00 01 1f 71 fb 04 cb";
    Bytes seventy;
    std::wstring firstSixtyFour;
    std::wstring seventyHex;
    // Builds the 70 bytes 00 to 45 (hex) and both texts expected for them. The value column shows
    // the first 64, 00 to 3f, in stored order with no blank in front; the hex column shows all 70
    // from the last back to the first, with a blank before each.
    for (int i = 0; i < 70; ++i) {
        seventy.push_back(static_cast<std::uint8_t>(i));
        // Two digits and the terminating zero need three characters.
        wchar_t digits[4];
        std::swprintf(digits, 4, L"%02x", i);
        if (i < 64) firstSixtyFour += (i > 0 ? L" " : L"") + std::wstring(digits);
        std::swprintf(digits, 4, L"%02x", 69 - i);
        seventyHex += L" " + std::wstring(digits);
    }
    // Each case puts one property into a fresh record. Currency counts ten-thousandths, so 123400
    // shows as 12.3400 and eight ff bytes, which are -1, as -0.0001. A boolean is TRUE for 1
    // alone. A time that can't be shown leaves the value empty but keeps its hex text. Longs,
    // shorts and booleans have no hex text.
    const struct {
        const char* what;
        std::function<void(CSCPropertySet&)> add;
        Texts row;  // empty: no row
    } cases[] = {
        {"subject without its prefix",
         [](CSCPropertySet& s) {
             // Two UTF-16 characters, 0x0001 and 0x0005, stand before the text. They show neither
             // in the value nor in the hex column. The hex of a text stays in stored order, unlike
             // that of numbers and binary values.
             Bytes bytes = {0x01, 0x00, 0x05, 0x00};
             const Bytes text = Utf16(L"Hi!");
             bytes.insert(bytes.end(), text.begin(), text.end());
             Add(s, 0x0037, 0x001F, bytes);
         },
         {L"0x0037", L"PR_SUBJECT", L"PT_UNICODE", L"Hi!", L" 48 00 69 00 21 00", L"", L""}},
        {"long is signed, no hex",
         [](CSCPropertySet& s) { Add(s, 0x0E07, 0x0003, Le(0xFFFFFFFE, 4)); },
         {L"0x0e07", L"PR_MESSAGE_FLAGS", L"PT_LONG", L"-2", L"", L"", L""}},
        {"short is signed",
         [](CSCPropertySet& s) { Add(s, 0x3FFF, 0x0002, Le(0xFFFE, 2)); },
         {L"0x3fff", L"", L"PT_SHORT", L"-2", L"", L"", L""}},
        {"boolean 1",
         [](CSCPropertySet& s) { Add(s, 0x0057, 0x000B, {0x01}); },
         {L"0x0057", L"PR_MESSAGE_TO_ME", L"PT_BOOLEAN", L"TRUE", L"", L"", L""}},
        {"boolean 2 is not true",
         [](CSCPropertySet& s) { Add(s, 0x0057, 0x000B, {0x02}); },
         {L"0x0057", L"PR_MESSAGE_TO_ME", L"PT_BOOLEAN", L"FALSE", L"", L"", L""}},
        {"time before 1901",
         [](CSCPropertySet& s) { Add(s, 0x0039, 0x0040, Le(78706944000000000ULL, 8)); },
         {L"0x0039", L"PR_CLIENT_SUBMIT_TIME", L"PT_SYSTIME", L"", L" 01 17 9f 8c 6e 7a 00 00", L"", L""}},
        {"currency",
         [](CSCPropertySet& s) { Add(s, 0x3FFE, 0x0006, Le(123400, 8)); },
         {L"0x3ffe", L"", L"PT_CURRENCY", L"12.3400", L" 00 00 00 00 00 01 e2 08", L"", L""}},
        {"binary as hex in stored order, not as characters",
         [](CSCPropertySet& s) {
             // The same four bytes are expected both ways round: 00 41 ff 10 as the value and 10
             // ff 41 00 in the hex column. The 41 would be an "A" if the value were shown as
             // characters.
             Add(s, 0x0FFF, 0x0102, {0x00, 0x41, 0xFF, 0x10});
         },
         {L"0x0fff", L"PR_ENTRYID", L"PT_BINARY", L"00 41 ff 10", L" 10 ff 41 00", L"", L""}},
        {"long binary: its first 64 bytes",
         [&](CSCPropertySet& s) { Add(s, 0x0FFF, 0x0102, seventy); },
         {L"0x0fff", L"PR_ENTRYID", L"PT_BINARY", firstSixtyFour + L" \u2026", seventyHex, L"", L""}},
        {"tagged long long: hex only",
         [&](CSCPropertySet& s) { Add(s, 0x0E08, 0x0014, longLong); },
         {L"0x0e08", L"PR_MESSAGE_SIZE_EXTENDED", L"PT_LONGLONG", L"", longLongHex, L"", L""}},
        {"unknown type",
         [](CSCPropertySet& s) {
             // The type has no text in the list, so the property gets no row, rather than a row
             // with an empty type.
             Add(s, 0x3FFD, 0x0008, {0x01, 0x02});
         },
         {}},
        {"id 0", [](CSCPropertySet& s) { Add(s, 0x0000, 0x0003, Le(1, 4)); }, {}},
        {"empty value", [](CSCPropertySet& s) { Add(s, 0x1000, 0x001F, {}); }, {}},
        {"spilled value",
         [&](CSCPropertySet& s) { s.AddSpilledProperty(0x1000, 0x001F, spillFile, L"", L""); },
         {}},
        {"named long long shows its number",
         [&](CSCPropertySet& s) { Add(s, 0x8002, 0x0014, longLong, kGuid, L"Counter"); },
         {L"", L"", L"PT_LONGLONG", L"1234567890123", longLongHex, L"sz: \"Counter\"", kGuid}},
        {"named by string, known by its store id",
         [](CSCPropertySet& s) { Add(s, 0x8524, 0x001F, Utf16(L"Reply"), kGuid, L"Verb"); },
         {L"", L"PidLidVerbResponse", L"PT_UNICODE", L"Reply", L" 52 00 65 00 70 00 6c 00 79 00",
          L"sz: \"Verb\"", kGuid}},
        {"named by number",
         [](CSCPropertySet& s) {
             // Added without a name, so the number set on the next line is what identifies the
             // property.
             Add(s, 0x8003, 0x0003, Le(2, 4), kGuid);
             // The property just added is the last of the named list. The property's name is then
             // found by this number, 0x8205, and not by the store id 0x8003, whereas a property
             // named by a string is looked up by its store id, as 0x8524 above.
             s.m_namedList->back()->m_numericName = 0x8205;
         },
         {L"", L"PidLidBusyStatus", L"PT_LONG", L"2", L"", L"id: 0x8205", kGuid}},
        {"named currency",
         [](CSCPropertySet& s) { Add(s, 0x8004, 0x0006, Le(~0ULL, 8), kGuid, L"Price"); },
         {L"", L"", L"PT_CURRENCY", L"-0.0001", L" ff ff ff ff ff ff ff ff", L"sz: \"Price\"", kGuid}},
        {"named without GUID", [](CSCPropertySet& s) { Add(s, 0x8005, 0x0003, Le(2, 4), L"", L"Lost"); }, {}},
        {"named without name", [](CSCPropertySet& s) { Add(s, 0x8006, 0x0003, Le(2, 4), kGuid, L""); }, {}},
    };
    // One tab serves all the cases, so each fill also has to remove the row of the case before: a
    // row left over would make the count 2, or 1 where none is expected.
    auto* tab = Make<CDlgPriviewFileds>();
    for (const auto& c : cases) {
        CMessageInfo record;
        record.Reset();
        c.add(*record.GetProperties());
        tab->FillProperties(&record);
        const auto rows = AllRows(*tab->Grid());
        if (c.row.empty()) {
            EXPECT_TRUE(rows.empty()) << c.what << ": " << Show(rows.empty() ? Texts() : rows[0]);
        } else {
            ASSERT_EQ(rows.size(), 1u) << c.what;
            EXPECT_EQ(rows[0], c.row) << c.what << ": " << Show(rows[0]);
        }
    }
    // A null record empties the tab, which still holds the rows of the last fill until then.
    tab->FillProperties(nullptr);
    EXPECT_EQ(tab->Grid()->GetNumberRows(), 0);
}

TEST_F(PreviewTabs, TaggedRowsComeBeforeNamedRowsInListOrder) {
    CMessageInfo record;
    record.Reset();
    CSCPropertySet& set = *record.GetProperties();
    // Named and tagged properties are added in turn, so neither group is already in front by the
    // order of adding.
    Add(set, 0x8002, 0x001F, Utf16(L"n1"), kGuid, L"First");
    Add(set, 0x0E07, 0x0003, Le(1, 4));
    Add(set, 0x8003, 0x001F, Utf16(L"n2"), kGuid, L"Second");
    Add(set, 0x0057, 0x000B, {0x01});
    auto* tab = Make<CDlgPriviewFileds>();
    tab->FillProperties(&record);
    Texts order;
    // Column 0 is empty for named rows and column 5 for tagged ones, so the two joined identify a
    // row of either kind.
    for (const Texts& row : AllRows(*tab->Grid())) order.push_back(row[0] + row[5]);
    // 0x0e07 stays before 0x0057 because it was added first: within a group the rows are not
    // sorted by id.
    EXPECT_EQ(order, (Texts{L"0x0e07", L"0x0057", L"sz: \"First\"", L"sz: \"Second\""}));
}

TEST_F(PreviewTabs, RecipientColumnsAndTypeTexts) {
    // 1, 2 and 3 have their own texts. A missing type, 0 and the unknown 7 fall back to TO, so
    // that a recipient never shows without a type.
    const struct {
        int type;  // -1: no type property
        const wchar_t* text;
    } cases[] = {{1, L"TO"}, {2, L"CC"}, {3, L"BCC"}, {-1, L"TO"}, {0, L"TO"}, {7, L"TO"}};
    CMessageInfo record;
    record.Reset();
    for (const auto& c : cases) {
        auto recipient = std::make_unique<CSCRecipient>();
        Add(*recipient->m_properties, 0x3001, 0x001F, Utf16(L"Ann"));
        Add(*recipient->m_properties, 0x3002, 0x001F, Utf16(L"SMTP"));
        Add(*recipient->m_properties, 0x3003, 0x001F, Utf16(L"ann@example.org"));
        // For -1 the type property is left out altogether, which is another case than a stored 0.
        if (c.type >= 0)
            Add(*recipient->m_properties, 0x0C15, 0x0003, Le(static_cast<std::uint32_t>(c.type), 4));
        record.GetRecipients()->Add(std::move(recipient));
    }
    auto* tab = Make<CDlgPriviewRecipient>();
    tab->FillRecipients(&record);
    const auto rows = AllRows(*tab->Grid());
    // Six recipients with the same name and address must give six rows, as duplicates are not
    // merged. Equal counts also keep the index into the cases within its range.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], (Texts{L"Ann", L"SMTP", L"ann@example.org", cases[i].text})) << cases[i].type;
    // As on the property tab, a null record leaves no rows behind.
    tab->FillRecipients(nullptr);
    EXPECT_EQ(tab->Grid()->GetNumberRows(), 0);
}

// An attachment with a display name, a size, and optionally data and an attach method.
std::unique_ptr<CSCAttachment> MakeAttachment(const std::wstring& name, std::int32_t size, const Bytes* data,
                                              int method = -1) {
    // What isn't asked for is left out and not added empty: no name property for an empty name, no
    // data property for a null pointer, no method for a negative one. The size is a property of
    // its own and need not agree with the length of the data.
    auto attachment = std::make_unique<CSCAttachment>();
    CSCPropertySet& set = *attachment->GetProperties();
    if (!name.empty()) Add(set, 0x3001, 0x001F, Utf16(name));
    Add(set, 0x0E20, 0x0003, Le(static_cast<std::uint32_t>(size), 4));
    if (data != nullptr) Add(set, 0x3701, 0x0102, *data);
    if (method >= 0) Add(set, 0x3705, 0x0003, Le(static_cast<std::uint32_t>(method), 4));
    return attachment;
}

TEST_F(PreviewTabs, AttachmentTypeAndSizeTexts) {
    // Three bytes of data against a stated size of 4096: the size column must show the stated one.
    const Bytes data = {1, 2, 3};
    // The type is the name from its last dot on, so "a.b.pdf" gives ".pdf" and "ends." gives a
    // lone dot. A dot that opens the name, as in ".bashrc", starts no type. Without data the size
    // gives way to a message, except for method 5.
    const struct {
        std::wstring name;
        bool withData;
        int method;
        std::wstring type;
        std::wstring size;
    } cases[] = {
        {L"report.pdf", true, 1, L".pdf", L"4096"},
        {L"a.b.pdf", true, 1, L".pdf", L"4096"},
        {L"README", true, 1, L"", L"4096"},
        {L".bashrc", true, 1, L"", L"4096"},
        {L"ends.", true, 1, L".", L"4096"},
        {L"lost.txt", false, 1, L".txt", L"No Data Found"},
        {L"", false, -1, L"", L"No Data Found"},
        {L"inner.msg", false, 5, L".msg", L"4096"},  // an embedded message never lacks data
    };
    CMessageInfo record;
    record.Reset();
    for (const auto& c : cases)
        record.GetAttachments()->m_attachments->push_back(
            MakeAttachment(c.name, 4096, c.withData ? &data : nullptr, c.method));
    // The entry comes last, so the indexes of the cases and the rows still agree.
    record.GetAttachments()->m_attachments->push_back(nullptr);  // no row
    auto* tab = Make<CDlgPriviewAttachment>(nullptr);
    tab->FillAttachments(&record);
    const auto rows = AllRows(*tab->Grid());
    // Eight rows for nine entries show that the null one was passed over.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], (Texts{L"", cases[i].name, cases[i].type, cases[i].size})) << Show(rows[i]);
    tab->FillAttachments(nullptr);
    EXPECT_EQ(tab->Grid()->GetNumberRows(), 0);
}

TEST_F(PreviewTabs, SortingOrdersNumbersAsNumbersKeepsSelectionAndOrigins) {
    CMessageInfo record;
    record.Reset();
    const Bytes data = {1};
    // The sizes are chosen so that order by number and by text differ: as texts 10 and 100 would
    // come before 9. The third has no data and shows a message in place of its size.
    auto& list = *record.GetAttachments()->m_attachments;
    list.push_back(MakeAttachment(L"b.txt", 10, &data));
    list.push_back(MakeAttachment(L"A.txt", 9, &data));
    list.push_back(MakeAttachment(L"c.txt", 0, nullptr));
    list.push_back(MakeAttachment(L"d.txt", 100, &data));
    auto* tab = Make<CDlgPriviewAttachment>(nullptr);
    tab->FillAttachments(&record);
    CSCPriviewAttach& grid = *tab->Grid();
    grid.SelectRow(0);  // b.txt

    // Writes a row as its name and its position in the message: "A.txt@1" is the second
    // attachment, wherever it is shown.
    const auto names = [&] {
        Texts shown;
        for (int row = 0; row < grid.GetNumberRows(); ++row)
            shown.push_back(grid.Text(row, 1).ToStdWstring() + L"@" + std::to_wstring(grid.RowOrigin(row)));
        return shown;
    };
    // The first click on a column sorts it upwards: 9, 10, 100, and after the numbers the row
    // without a size.
    ClickTitle(grid, 3);
    EXPECT_EQ(names(), (Texts{L"A.txt@1", L"b.txt@0", L"d.txt@3", L"c.txt@2"}));
    EXPECT_TRUE(grid.IsSortingBy(3) && grid.IsSortOrderAscending());
    // A second click on the same column turns the whole order round, so the row without a size
    // moves to the top too.
    ClickTitle(grid, 3);
    EXPECT_EQ(names(), (Texts{L"c.txt@2", L"d.txt@3", L"b.txt@0", L"A.txt@1"}));
    EXPECT_FALSE(grid.IsSortOrderAscending());
    // The selection was made on row 0 before any sort. It followed b.txt to row 1 with the first
    // click and to row 2 with the second.
    const wxArrayInt selected = grid.GetSelectedRows();
    EXPECT_EQ(std::vector<int>(selected.begin(), selected.end()), std::vector<int>{2});  // b.txt moved along
    // Another column starts upwards again, although the last sort was downwards.
    ClickTitle(grid, 1);
    EXPECT_EQ(names(), (Texts{L"A.txt@1", L"b.txt@0", L"c.txt@2", L"d.txt@3"}));

    // A new fill comes in the message's order.
    tab->FillAttachments(&record);
    // The fill drops the sort as well as the rows, so shown row and position agree again until the
    // next click.
    EXPECT_EQ(names(), (Texts{L"b.txt@0", L"A.txt@1", L"c.txt@2", L"d.txt@3"}));
    EXPECT_FALSE(grid.IsSortingBy(1));
}

TEST_F(PreviewTabs, TheLastShownColumnFillsTheWidth) {
    auto* tab = Make<CDlgPriviewRecipient>();
    CReportGrid& grid = *tab->Grid();
    const auto widths = [&] {
        std::vector<int> sizes;
        for (int col = 0; col < grid.GetNumberCols(); ++col) sizes.push_back(grid.GetColSize(col));
        return sizes;
    };
    // The window system gives the grid its new width a while after the frame was sized (longer
    // on a busy machine, where the window manager may also first answer an earlier size): the
    // wait is for the grid's own width, a border's breadth inside the frame's, held for 200 ms.
    const auto resize = [&](int width) {
        // Waits until the grid's width lies above width - 60 and not above width, for 1000 that is
        // 941 to 1000, and stays there for 200 ms.
        m_frame->SetSize(width, 300);
        m_frame->SendSizeEvent();
        // The zero time point means that the width is not in the range at the moment. It is set on
        // entering the range and cleared on leaving it, so an earlier size that passes through
        // doesn't add to the 200 ms.
        std::chrono::steady_clock::time_point since;
        const bool held = PumpUntil(
            [&] {
                const int x = grid.GetClientSize().x;
                const auto now = std::chrono::steady_clock::now();
                if (x > width || x <= width - 60)
                    since = {};
                else if (since == std::chrono::steady_clock::time_point())
                    since = now;
                // Both parts are needed: measured from the zero time point, the time passed would
                // far exceed 200 ms at once.
                return since != std::chrono::steady_clock::time_point() &&
                       now - since >= std::chrono::milliseconds(200);
            },
            std::chrono::seconds(10));
        // After 10 seconds without a steady width the test is marked failed, with the width
        // reached, and goes on.
        EXPECT_TRUE(held) << grid.GetClientSize().x;
    };
    // Starts with a window too narrow for the columns, as their own widths can be read just when
    // the last one isn't stretched.
    resize(200);
    const std::vector<int> own = widths();  // narrower than the columns: each keeps its width
    ASSERT_EQ(own.size(), 4u);
    EXPECT_GT(own[0] + own[1] + own[2] + own[3], grid.GetClientSize().x);
    EXPECT_GT(own[1], grid.GetTextExtent(L"Address Type").x);  // no title is cut

    resize(1000);
    std::vector<int> wide = widths();
    // The widths add up to exactly the client width: no gap is left at the right and nothing needs
    // scrolling.
    EXPECT_EQ(wide[0] + wide[1] + wide[2] + wide[3], grid.GetClientSize().x);
    // Once the last width is put back to its own, the rest must match, which shows that the last
    // column alone took up the extra space.
    wide.back() = own.back();
    EXPECT_EQ(wide, own);
    // A stretched column has to give the space back when the window shrinks, or it would keep its
    // wide size and be scrolled out of view.
    resize(200);
    EXPECT_EQ(widths(), own);
}

TEST_F(PreviewTabs, MenuStatesFollowTheSelection) {
    CMessageInfo record;
    record.Reset();
    const Bytes data = {1};
    for (const wchar_t* name : {L"a", L"b", L"c"})
        record.GetAttachments()->m_attachments->push_back(MakeAttachment(name, 1, &data));
    auto* tab = Make<CDlgPriviewAttachment>(nullptr);
    CSCPriviewAttach& grid = *tab->Grid();
    // A new menu is made for each look, as the states are those of the moment the menu is built.
    // The three values stand for open, save and select all, in this order.
    const auto states = [&] {
        const auto menu = grid.CreateContextMenu();
        std::vector<bool> enabled;
        for (const int id :
             {command::ID_ATTACHMENT_OPEN, command::ID_ATTACHMENT_SAVE, command::ID_ATTACHMENT_SELECT_ALL})
            enabled.push_back(menu->IsEnabled(WindowIdOf(id)));
        return enabled;
    };
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false}));  // empty list
    tab->FillAttachments(&record);
    // Open and save need a selected row; select all needs a row that is not yet selected. With
    // three rows and none selected that leaves select all.
    EXPECT_EQ(states(), (std::vector<bool>{false, false, true}));
    grid.SelectRow(1);
    EXPECT_EQ(states(), (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(grid.HasSelectedRow());
    // Runs the command as the menu would. With nothing more to select, select all turns itself
    // off.
    grid.RunMenuCommand(command::ID_ATTACHMENT_SELECT_ALL);
    EXPECT_EQ(states(), (std::vector<bool>{true, true, false}));
    int selected = 0;
    // Returns the number of rows and writes the number of selected ones into its argument.
    EXPECT_EQ(grid.CountRows(selected), 3);
    EXPECT_EQ(selected, 3);
}

// The built parser library with a store open, so that it saves attachments given to it.
class OpenStore {
public:
    // Works on a copy of the fixture in a folder of its own. The store is opened first and then
    // made the selected one. A failure is recorded with EXPECT because the ASSERT macros return
    // from the function, which a constructor doesn't allow.
    OpenStore() : m_library(ProgramFolder()) {
        const std::wstring store = testsupport::CopyFixture("asposenet-Test.pst", m_folder);
        EXPECT_TRUE(m_library.OpenPSTFile(store, m_work.Path(), false));
        m_library.SelectedPSTFile(store);
    }
    ~OpenStore() { m_library.CloseAllPSTFile(); }
    CParserLibrary& Library() { return m_library; }

private:
    // Members are destroyed in reverse order, so the library, declared last, goes before the two
    // folders it has files in. A change of the order here would delete the folders under it.
    testsupport::TempFolder m_folder;
    testsupport::TempFolder m_work;
    CParserLibrary m_library;
};

// Sorted, as a directory lists its files in no fixed order. A folder that doesn't exist throws and
// so fails the test.
std::vector<std::string> FilesIn(const std::wstring& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(platform::Utf8FromWide(folder)))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(PreviewTabs, SavingAfterASortTakesTheSelectedAttachmentsByPositionWhenNamesMatch) {
    // The contents differ in text and in length (5, 11, 23 and 1 bytes), and the sizes given below
    // match them, so a file written from the wrong attachment can't pass for the right one.
    const Bytes alpha = Ansi("alpha"), bravo = Ansi("bravo-bravo"), charlie = Ansi("charlie-charlie-charlie"),
                delta = Ansi("d");
    CMessageInfo record;
    record.Reset();
    auto& list = *record.GetAttachments()->m_attachments;
    list.push_back(MakeAttachment(L"a.txt", 5, &alpha));
    list.push_back(MakeAttachment(L"b.txt", 11, &bravo));
    list.push_back(MakeAttachment(L"c.txt", 23, &charlie));
    list.push_back(MakeAttachment(L"d.txt", 1, &delta));
    auto* tab = Make<CDlgPriviewAttachment>(nullptr);
    tab->FillAttachments(&record);
    CSCPriviewAttach& grid = *tab->Grid();
    ClickTitle(grid, 3);
    ClickTitle(grid, 3);  // by size, largest first: c, b, a, d
    // The shown rows 0, 1 and 3 are the positions 2, 1 and 3 in the message. Had the save taken
    // shown rows for positions, it would have picked a, b and d.
    grid.SelectRow(0);
    grid.SelectRow(1, true);
    grid.SelectRow(3, true);  // c, b and d
    std::wstring name;
    int origin = -1;
    // Shown first among the selected is c.txt at position 2, but the lowest position counts, and
    // that is b.txt at 1.
    ASSERT_TRUE(grid.FirstSelected(name, origin));  // the one first in the message
    EXPECT_EQ(name, L"b.txt");
    EXPECT_EQ(origin, 1);

    // The message as read again: the fourth attachment now has another name.
    list[3]->m_storedFileName = L"other.txt";
    // The record was made by hand and doesn't come from this store. The store is open because the
    // library saves attachments with one open.
    OpenStore store;
    testsupport::TempFolder target;
    // Three rows are selected and two files written: the renamed attachment is left out without
    // stopping the others, and the result counts the files saved.
    EXPECT_EQ(grid.SaveSelectedFrom(record, store.Library(), target.Path()), 2);
    EXPECT_EQ(FilesIn(target.Path()), (std::vector<std::string>{"b.txt", "c.txt"}));
    EXPECT_EQ(testsupport::ReadFileBytes(target.Path() + L"/b.txt"), bravo);
    EXPECT_EQ(testsupport::ReadFileBytes(target.Path() + L"/c.txt"), charlie);
}

// Built on the program's fixture because the tab needs the real main frame, for the folder
// question as well as for the ribbon.
class PreviewAttachmentInTheProgram : public BrowseTest {};

TEST_F(PreviewAttachmentInTheProgram, CancellingTheFolderQuestionSavesAndShowsNothing) {
    StartProgram();
    auto* window = new wxFrame(nullptr, wxID_ANY, L"tabs");
    // The tab sits in a window of its own but is given the program's main frame, so the two roles
    // of parent and main frame are kept apart.
    auto* tab = new CDlgPriviewAttachment(window, &Frame());
    window->Show();
    CMessageInfo record;
    record.Reset();
    const Bytes data = Ansi("x");
    record.GetAttachments()->m_attachments->push_back(MakeAttachment(L"x.txt", 1, &data));
    tab->FillAttachments(&record);
    CSCPriviewAttach& grid = *tab->Grid();
    grid.SelectAll();

    std::vector<std::pair<wxWindow*, std::wstring>> asked;
    // Answers with no folder, as a cancelled dialog does, and notes which window and title the
    // question came with. It refers to a local list and is taken back before the test ends.
    SetTargetFolderQuestion([&](wxWindow* parent, const std::wstring& title) {
        asked.emplace_back(parent, title);
        return std::wstring();
    });
    grid.RunMenuCommand(command::ID_ATTACHMENT_SAVE);
    // Gives a message box that would come up late the time to appear, so that the check for none
    // means something.
    PumpFor(std::chrono::milliseconds(50));
    SetTargetFolderQuestion({});
    ASSERT_EQ(asked.size(), 1u);
    // The grid itself is the parent of the question, not the tab or the main frame.
    EXPECT_EQ(asked[0].first, &grid);
    EXPECT_EQ(asked[0].second, L"Please select the target folder");
    EXPECT_TRUE(m_boxes.Shown().empty());

    // A click in the list brings up the Attachment category.
    Frame().ActivateCategory(0);
    // The cells of a grid lie in an inner window that gets the mouse events, so the event goes
    // there. Category 0 was made active before, so the 3 can only come from this click.
    wxMouseEvent up(wxEVT_LEFT_UP);
    grid.GetGridWindow()->GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(Frame().ActiveCategory(), 3);
    window->Destroy();
}

TEST_F(PreviewTabs, WithoutMainFrameNoFolderIsAsked) {
    auto* tab = Make<CDlgPriviewAttachment>(nullptr);
    int asked = 0;
    // Counts the calls and would answer with a folder, so a question that is asked can't go
    // unnoticed.
    SetTargetFolderQuestion([&](wxWindow*, const std::wstring&) {
        ++asked;
        return std::wstring(L"/tmp");
    });
    tab->Grid()->SaveSelected();
    SetTargetFolderQuestion({});
    EXPECT_EQ(asked, 0);
}

// ---- Screenshots of the three tabs filled from a real message.

// The ids of every message listed in the store's folders, read through the library as the main
// program lists them.
std::vector<ItemRowIds> ListMessages(CParserLibrary& library) {
    // The library reports its rows by messages to a window, and here a recording window takes
    // them. No events are pumped in this function, so the rows have to arrive while the calls
    // below run.
    std::vector<ItemRowIds> rows;
    testsupport::RecordingWindow items([&](const testsupport::RecordedMessage& message) -> platform::LResult {
        // The pointer in lparam is followed for this one kind of message and just when it isn't
        // null. The ids are copied out at once, so nothing points into the library's row
        // afterwards.
        if (message.message == UM_PST_ITEM && message.wparam == PST_ITEM_RECORD && message.lparam != 0) {
            const auto& row = *reinterpret_cast<const CSCPropertySet*>(message.lparam);
            rows.push_back({row.m_nodeId, row.m_dataBlockId, row.m_subnodeBlockId, row.m_recovered});
        }
        return 0;
    });
    testsupport::RecordingWindow progress;
    testsupport::RecordingTree tree;
    const platform::TreeItemHandle root = tree.AddRoot(L"store");
    library.SetPSTParentGUI(items.Handle(), progress.Handle());
    library.FillAllPstFolderInTree(tree.Handle(), root, platform::WindowHandle::Null,
                                   platform::WindowHandle::Null);
    // Walks the folder tree with a stack: a folder is taken off, its items are asked for, and its
    // children are put on. The last child is therefore visited first, and the rows are not in the
    // order of the tree.
    std::vector<platform::TreeItemHandle> pending = {root};
    while (!pending.empty()) {
        const platform::TreeItemHandle folder = pending.back();
        pending.pop_back();
        // The root is a node made here for the store and not one of its folders, so no items are
        // asked for it, but its children are still walked.
        if (folder != root) library.GetAllPSTItemFromFolder(folder);
        for (const auto& child : tree.Children(folder))
            pending.push_back(static_cast<platform::TreeItemHandle>(child.id));
    }
    return rows;
}

TEST(ScreensPreviewTabs, TabsOfAMessageWithAttachmentsAndRecipients) {
    // Without a folder for the pictures there is nothing to do, so the test is skipped before a
    // store is opened.
    if (ScreenshotFolder().empty()) GTEST_SKIP() << "QUINTARO_SCREENSHOT_DIR is not set";
    testsupport::TempFolder work;
    CParserLibrary library(ProgramFolder());
    const std::wstring store = testsupport::FixturePath("asposenet-Outlook-3MB.pst");
    ASSERT_TRUE(library.OpenPSTFile(store, work.Path(), false));
    CMessageInfo record;
    bool found = false;
    // Takes the first message with at least three attachments and one recipient. The same record
    // is filled again and again, so a message that doesn't fit is released before the next is
    // read. The break leaves the loop before the release and keeps the match for the tabs.
    for (const ItemRowIds& ids : ListMessages(library)) {
        library.GetPSTMessageInformation(ids.subnodeBlockId, ids.dataBlockId, ids.nodeId, &record,
                                         ids.recovered ? 1 : 0);
        const auto* attachments = record.GetAttachments();
        const auto* recipients = record.GetRecipients();
        if (attachments != nullptr && attachments->GetCount() >= 3 && recipients != nullptr &&
            recipients->GetCount() >= 1) {
            found = true;
            break;
        }
        library.RelesePSTData(&record);
    }
    ASSERT_TRUE(found);
    // A named property gets a row only with a GUID and a name or number, so the mapping has to
    // come before the property tab is filled.
    library.MapPSTNamedProperty(&record);

    auto* window = new wxFrame(nullptr, wxID_ANY, L"Item Preview", wxPoint(0, 0), wxSize(1270, 880));
    auto* tabs = new wxNotebook(window, wxID_ANY);
    auto* properties = new CDlgPriviewFileds(tabs);
    auto* recipients = new CDlgPriviewRecipient(tabs);
    auto* attachments = new CDlgPriviewAttachment(tabs, nullptr);
    // The order of the pages matters: the selections below ask for the recipients as page 1 and
    // the attachments as page 2.
    tabs->AddPage(properties, L"Item Property");
    tabs->AddPage(recipients, L"Recipient");
    tabs->AddPage(attachments, L"Attachment");
    window->Show();
    properties->FillProperties(&record);
    recipients->FillRecipients(&record);
    attachments->FillAttachments(&record);
    // Released before the first picture is taken: the grids hold their own texts and don't need
    // the record any more.
    library.RelesePSTData(&record);
    CReportGrid& propertyGrid = *properties->Grid();
    EXPECT_GT(propertyGrid.GetNumberRows(), 10);
    // Scrolled to where the tagged rows end and the named rows begin.
    int firstNamed = 0;
    // Named rows have no id in column 0, and tagged rows come first, so the first empty text marks
    // the border. The row count ends the search when there is no named row, which the check below
    // then reports.
    while (firstNamed < propertyGrid.GetNumberRows() && !propertyGrid.Text(firstNamed, 0).empty())
        ++firstNamed;
    EXPECT_LT(firstNamed, propertyGrid.GetNumberRows());
    // Scrolls 12 rows past the border, so that it lies inside the picture and not at its lower
    // edge. The last row is the limit: with 45 rows and the border at 40, it is row 44 and not 52.
    propertyGrid.MakeCellVisible(std::min(firstNamed + 12, propertyGrid.GetNumberRows() - 1), 0);

    Capture("preview-property-tab");
    tabs->SetSelection(1);
    Capture("preview-recipient-tab");
    tabs->SetSelection(2);
    ClickTitle(*attachments->Grid(), 3);
    ClickTitle(*attachments->Grid(), 3);  // the largest first
    // A selected row that isn't the first makes the selection colour visible in the picture.
    attachments->Grid()->SelectRow(1);
    Capture("preview-attachment-tab");
    window->Destroy();
    // The frame is deleted once events are handled, so the windows are gone before the library
    // closes its store.
    PumpFor(std::chrono::milliseconds(20));
    library.CloseAllPSTFile();
}

}  // namespace
}  // namespace guitest
