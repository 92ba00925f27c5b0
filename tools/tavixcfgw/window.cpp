/*
 * The settings window: a main window with a folder line, a two-tab control and two overlapping
 * pages, each holding a scrolling pane (form rows, or doctor's checks) and a row of buttons. One
 * App lives on RunWindow's stack and the window procedures and helpers reach it through g_app.
 * RunWindow builds the controls, lays them out, fills the form from ReadFields and runs doctor
 * through RunCaptured, then pumps messages; edits, buttons and fix buttons come back through
 * PaneProc and MainProc to OnCommand. Sizes are written in 96-DPI units and scaled by S, and each
 * layout pass records its pane's content height for the scrollbar.
 */
#include "window.h"

#include "captured.h"
#include "cli.h"
#include "form.h"
#include "messages.h"
#include "text.h"
#include "store_damage.h"
#include "value_check.h"
#include "where.h"

#include "tcs_version.h"
#include "unique_resource.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

// Sent from Windows 8.1 on when the window moves to a monitor of another
// scale; older systems never send it, so the build for Vista lacks its name.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace tavixcfgw {
namespace {

using namespace tavixcfg;

// Control numbers. Rows of the form and of doctor number from their bases.
enum : int {
    // The named ids after kTab take the next values in turn, 101 to 109.
    kTab = 100,
    kFolderLine,
    kApply,
    kUndo,
    kReload,
    kExport,
    kApplyFile,
    kLog,
    kCheckAgain,
    kDoctorSummary,
    // A field's edit has id kFieldEdit plus its row index, so OnCommand finds the row by
    // subtraction; this holds while there are fewer than 1000 rows.
    kFieldEdit = 1000,
    // A fix button has id kFixButton plus its check's index in app.checks.
    kFixButton = 2000,
};

// Both classes are registered in RunWindow: the main window runs MainProc, every page and
// scrolling pane runs PaneProc.
constexpr wchar_t kWindowClass[] = L"TavixcfgwWindow";
constexpr wchar_t kPaneClass[] = L"TavixcfgwPane";

std::wstring T(unsigned id, std::initializer_list<std::string> args = {}) { return Utf8ToWide(Text(id, args)); }

// The buffer has room for the terminator, then is cut to the count GetWindowTextW actually copied,
// so a text that shrank meanwhile leaves no trailing zeros.
std::wstring WindowText(HWND h) {
    const int n = GetWindowTextLengthW(h);
    std::wstring text(n + 1, L'\0');
    text.resize(GetWindowTextW(h, &text[0], n + 1));
    return text;
}

// Messages of tavixcfg's commands name the program; the window does not.
std::string CommandMessage(const Captured& run) {
    // Splits standard error on '\n', drops a trailing '\r', strips a leading "tavixcfg: " (10
    // characters), skips empty lines and joins the rest with CRLF for the edit controls. Example:
    // "tavixcfg: no such file\r\n\r\n" becomes "no such file".
    std::string text = run.err;
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("tavixcfg: ", 0) == 0)
            line.erase(0, 10);
        if (!line.empty())
            out += (out.empty() ? "" : "\r\n") + line;
        at = end + 1;
    }
    return out;
}

// The order matters: RunDoctor uses the value as an index into its counts, Ok 0, Warning 1,
// Failure 2.
enum class Status { Ok, Warning, Failure };

// What a technician can do about a check from the window.
enum class Fix {
    None,
    CreateUploadFolder,
    ReapplyVenueFile,
    // The store's damage, acknowledged as `tavixcfg store acknowledge` does
    // once the technician has seen what was lost.
    AcknowledgeDamage,
};

// One row of the form; fault and changed are kept current by CheckField, and the four controls
// live in the form pane.
struct FieldRow {
    Field field;
    HWND label = nullptr, edit = nullptr, note = nullptr, error = nullptr;
    std::string fault;  // why the typed value cannot be written; "" when it can
    bool changed = false;
};

// One of doctor's checks; its controls are made by RunDoctor and destroyed by ClearChecks before
// the next run.
struct CheckRow {
    std::string name, detail;  // UTF-8
    Status status = Status::Ok;
    Fix fix = Fix::None;
    HWND statusText = nullptr, text = nullptr, button = nullptr;
};

// A pane that scrolls its rows: its content height and where it stands.
struct Scroller {
    HWND pane = nullptr;
    int content = 0;
    int pos = 0;
};

struct App {
    HWND main = nullptr, folderLine = nullptr, tab = nullptr;
    HWND settingsPage = nullptr, doctorPage = nullptr;
    Scroller form, doctor;
    HWND apply = nullptr, undo = nullptr, reload = nullptr, exportFile = nullptr, applyFile = nullptr, log = nullptr;
    HWND checkAgain = nullptr, doctorSummary = nullptr;
    std::vector<HWND> groupTitles;
    std::vector<FieldRow> rows;
    std::vector<CheckRow> checks;
    UINT dpi = 96;
    // font and bold hold the same handles as fontHeld and boldHeld, refreshed each time MakeFonts
    // replaces them, and are what WM_SETFONT is sent.
    tavix::UniqueGdiObject fontHeld, boldHeld;
    HFONT font = nullptr, bold = nullptr;  // the two above
    int line = 16;                         // the font's line height in pixels
    // True while FillForm or Undo set the edits' texts, so the EN_CHANGE those cause is not
    // handled as typing.
    bool filling = false;
    Location where;
};

// Set by RunWindow before the main window exists and cleared after its message loop; the
// procedures check it for null because messages can arrive outside that span.
App* g_app = nullptr;

// Scales 96-DPI units to the window's pixels: at 144 DPI, S(8) is 12.
int S(int dips) { return MulDiv(dips, static_cast<int>(g_app->dpi), 96); }

// GetDpiForWindow is looked up at run time because older systems lack it, and only once, by the
// static. Without it, without a window, or when it returns 0, the screen's LOGPIXELSY is used, and
// 96 if even that is not positive.
UINT DpiOf(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpi && window) {
        const UINT dpi = getDpi(window);
        if (dpi)
            return dpi;
    }
    const tavix::WindowDc screen;
    const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Returning 0 ends the enumeration at the first match; finding any is all HasFace needs.
int CALLBACK FoundFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool HasFace(const wchar_t* face) {
    LOGFONTW want = {};
    want.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(want.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    const tavix::WindowDc screen;
    EnumFontFamiliesExW(screen.get(), &want, FoundFace, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// The interface's font at the window's DPI: in Chinese one that holds
// Chinese characters, so they never show as boxes.
void MakeFonts(App& app) {
    // A negative height asks for a character height in pixels: 9 points at 96 DPI is -MulDiv(9,
    // 96, 72) = -12.
    LOGFONTW lf = {};
    lf.lfHeight = -MulDiv(9, static_cast<int>(app.dpi), 72);
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    static const wchar_t* const kChinese[] = {L"Microsoft YaHei UI", L"Microsoft YaHei", L"WenQuanYi Micro Hei",
                                              L"SimSun", L"Tahoma"};
    static const wchar_t* const kEnglish[] = {L"Segoe UI", L"Tahoma", L"MS Shell Dlg 2"};
    const bool chinese = CurrentLanguage() == Language::Chinese;
    // The first installed face of the language's list wins; when none is installed lfFaceName
    // stays empty.
    for (const wchar_t* face : chinese ? std::vector<const wchar_t*>(std::begin(kChinese), std::end(kChinese))
                                       : std::vector<const wchar_t*>(std::begin(kEnglish), std::end(kEnglish)))
        if (HasFace(face)) {
            lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
            break;
        }
    lf.lfWeight = FW_NORMAL;
    app.fontHeld.reset(CreateFontIndirectW(&lf));
    app.font = static_cast<HFONT>(app.fontHeld.get());
    lf.lfWeight = FW_BOLD;
    app.boldHeld.reset(CreateFontIndirectW(&lf));
    app.bold = static_cast<HFONT>(app.boldHeld.get());
    const tavix::WindowDc screen;
    HGDIOBJ old = SelectObject(screen.get(), app.font);
    TEXTMETRICW tm = {};
    GetTextMetricsW(screen.get(), &tm);
    SelectObject(screen.get(), old);
    // The normal font's line height, from which every row, button and step of scrolling is sized.
    app.line = tm.tmHeight + tm.tmExternalLeading;
}

// Measures one unbroken line with DT_CALCRECT, which sizes the rectangle without drawing.
int TextWidth(HFONT font, const std::wstring& text) {
    const tavix::WindowDc screen;
    HGDIOBJ old = SelectObject(screen.get(), font);
    RECT r = {0, 0, 0, 0};
    DrawTextW(screen.get(), text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(screen.get(), old);
    return r.right - r.left;
}

// Measures the text word-wrapped at width; the result is the height the layout gives a wrapped
// label.
int TextHeight(HFONT font, const std::wstring& text, int width) {
    const tavix::WindowDc screen;
    HGDIOBJ old = SelectObject(screen.get(), font);
    RECT r = {0, 0, width, 0};
    DrawTextW(screen.get(), text.c_str(), static_cast<int>(text.size()), &r,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL);
    SelectObject(screen.get(), old);
    return r.bottom - r.top;
}

HWND Make(HWND parent, const wchar_t* cls, const std::wstring& text, DWORD style, int id, DWORD exStyle = 0) {
    // Controls are made 10 by 10 at the origin; Layout puts them in place. Until g_app is set they
    // get no font.
    HWND h = CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(g_app ? g_app->font : nullptr), FALSE);
    return h;
}

HWND Label(HWND parent, const std::wstring& text, DWORD style = SS_LEFT) {
    // SS_NOPREFIX keeps an '&' in a setting's text from turning into an underline; labels share id
    // -1 because nothing looks them up by id.
    return Make(parent, L"STATIC", text, style | SS_NOPREFIX, -1);
}

HWND Button(HWND parent, const std::wstring& text, int id) {
    return Make(parent, L"BUTTON", text, WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY, id);
}

// Recurses, so controls inside pages and panes get the font too, not just the main window's direct
// children.
void SetFonts(HWND parent, HFONT font) {
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        SetFonts(child, font);
    }
}

// ---- Layout ---------------------------------------------------------------

void Put(HWND h, int x, int y, int width, int height) {
    // Widths and heights are clamped at zero, as a small window can make them negative; a null
    // handle is skipped.
    if (h)
        SetWindowPos(h, nullptr, x, y, std::max(width, 0), std::max(height, 0), SWP_NOZORDER | SWP_NOACTIVATE);
}

void UpdateScrollBar(Scroller& s) {
    RECT r;
    GetClientRect(s.pane, &r);
    const int visible = r.bottom - r.top;
    // pos stays within 0 to content - visible: with content 900 and visible 600 it is at most 300;
    // when all of it fits, pos is 0.
    s.pos = std::max(0, std::min(s.pos, s.content - visible));
    // The range 0 to content - 1 with a page of the visible height makes the thumb show the
    // visible share of the rows.
    SCROLLINFO si = {sizeof si,
                     SIF_RANGE | SIF_PAGE | SIF_POS,
                     0,
                     std::max(s.content - 1, 0),
                     static_cast<UINT>(std::max(visible, 0)),
                     s.pos,
                     0};
    SetScrollInfo(s.pane, SB_VERT, &si, TRUE);
}

// The form's rows: a title per group, then per setting its label on the
// left and, on the right, the value with its note and its fault below.
void LayoutForm(App& app) {
    // Rows scroll by moving the children: every y is placed at y - s.pos. The label column is 150
    // dips or two fifths of the pane, whichever is wider.
    Scroller& s = app.form;
    RECT r;
    GetClientRect(s.pane, &r);
    const int width = r.right - r.left;
    const int pad = S(8);
    const int labelWidth = std::max(S(150), width * 2 / 5);
    const int valueX = labelWidth + pad;
    const int valueWidth = std::max(width - valueX - pad, S(80));
    const int editHeight = app.line + S(10);
    int y = pad;
    size_t row = 0;
    const auto& groups = Groups();
    for (size_t g = 0; g < groups.size() && g < app.groupTitles.size(); ++g) {
        Put(app.groupTitles[g], pad, y - s.pos, width - 2 * pad, app.line + S(4));
        y += app.line + S(10);
        for (; row < app.rows.size(); ++row) {
            FieldRow& f = app.rows[row];
            const std::string name = f.field.setting->name;
            // Rows are taken in order and a row whose name is not in this group ends the group, so
            // app.rows must come in Groups' order, as Build makes them.
            if (std::find(groups[g].names.begin(), groups[g].names.end(), name) == groups[g].names.end())
                break;
            const int noteHeight = TextHeight(app.font, WindowText(f.note), valueWidth);
            // At least one line is kept for the fault text, even when it is empty.
            const int faultHeight = std::max(app.line, TextHeight(app.font, WindowText(f.error), valueWidth));
            const int labelHeight = TextHeight(app.font, WindowText(f.label), labelWidth - 2 * pad);
            Put(f.label, 2 * pad, y - s.pos + S(4), labelWidth - 2 * pad, labelHeight);
            Put(f.edit, valueX, y - s.pos, valueWidth, editHeight);
            Put(f.note, valueX, y - s.pos + editHeight + S(2), valueWidth, noteHeight);
            Put(f.error, valueX, y - s.pos + editHeight + S(2) + noteHeight, valueWidth, faultHeight);
            // A row is as tall as the taller of its label and its edit with note and fault below,
            // plus 8 dips between rows.
            y += std::max(labelHeight + S(8), editHeight + S(2) + noteHeight + faultHeight) + S(8);
        }
        y += S(6);
    }
    // The total height of all rows, which UpdateScrollBar turns into the scroll range.
    s.content = y;
}

void LayoutDoctor(App& app) {
    Scroller& s = app.doctor;
    RECT r;
    GetClientRect(s.pane, &r);
    const int width = r.right - r.left;
    const int pad = S(8);
    int statusWidth = 0;
    // The status column is as wide as the widest of the three status words in bold, plus 12 dips,
    // so every check's text starts at the same x.
    for (unsigned id : {MSG_STATUS_OK, MSG_STATUS_WARNING, MSG_STATUS_FAILURE})
        statusWidth = std::max(statusWidth, TextWidth(app.bold, T(id)));
    statusWidth += S(12);
    int y = pad;
    for (CheckRow& c : app.checks) {
        int buttonWidth = 0;
        if (c.button)
            buttonWidth = TextWidth(app.font, WindowText(c.button)) + S(24);
        const int textX = pad + statusWidth;
        // The text column gives up room for a fix button when the check has one, but never narrows
        // below 80 dips.
        const int textWidth = std::max(width - textX - pad - (buttonWidth ? buttonWidth + pad : 0), S(80));
        const int textHeight = TextHeight(app.font, WindowText(c.text), textWidth);
        const int buttonHeight = c.button ? app.line + S(10) : 0;
        Put(c.statusText, pad, y - s.pos, statusWidth - S(4), app.line);
        Put(c.text, textX, y - s.pos, textWidth, textHeight);
        if (c.button)
            Put(c.button, width - pad - buttonWidth, y - s.pos - S(2), buttonWidth, buttonHeight);
        y += std::max(textHeight, buttonHeight) + S(8);
    }
    s.content = y;
}

// The text's width plus 28 dips of margin.
int ButtonWidth(HWND button) { return TextWidth(g_app->font, WindowText(button)) + S(28); }

// The settings page stacks the form pane, a button bar and a four-line log at the bottom; the
// doctor page stacks its pane and a bar with Check again and the summary.
void LayoutPage(App& app, HWND page, int width, int height) {
    const int pad = S(8);
    const int buttonHeight = app.line + S(12);
    if (page == app.settingsPage) {
        const int logHeight = app.line * 4 + S(10);
        const int barY = height - logHeight - pad - buttonHeight;
        {
            Put(app.form.pane, 0, 0, width, barY - pad);
            int x = 0;
            for (HWND b : {app.apply, app.undo, app.reload}) {
                Put(b, x, barY, ButtonWidth(b), buttonHeight);
                x += ButtonWidth(b) + pad;
            }
            int right = width;
            // These are placed from the right edge leftwards, so the file that applies sits
            // rightmost with export to its left.
            for (HWND b : {app.applyFile, app.exportFile}) {
                right -= ButtonWidth(b);
                Put(b, right, barY, ButtonWidth(b), buttonHeight);
                right -= pad;
            }
            Put(app.log, 0, height - logHeight, width, logHeight);
        }
        // Laid out twice: the first pass measures the content height at the old scroll position,
        // UpdateScrollBar clamps the position to it, and the second places the rows at the clamped
        // position, so a grown pane shows no gap above its first row.
        LayoutForm(app);
        UpdateScrollBar(app.form);
        LayoutForm(app);
    } else {
        const int barY = height - buttonHeight;
        {
            Put(app.doctor.pane, 0, 0, width, barY - pad);
            Put(app.checkAgain, 0, barY, ButtonWidth(app.checkAgain), buttonHeight);
            const int summaryX = ButtonWidth(app.checkAgain) + pad;
            Put(app.doctorSummary, summaryX, barY + S(6), width - summaryX, app.line + S(4));
        }
        LayoutDoctor(app);
        UpdateScrollBar(app.doctor);
        LayoutDoctor(app);
    }
}

// Both pages take the same rectangle and ShowPage hides one; the page is never shorter than 120
// dips, even in a tiny window.
void Layout(App& app) {
    RECT r;
    GetClientRect(app.main, &r);
    const int pad = S(10);
    const int width = static_cast<int>(r.right) - pad * 2;
    const int folderHeight = app.line + S(4);
    const int tabHeight = app.line + S(14);
    const int pageY = pad + folderHeight + S(6) + tabHeight + S(8);
    const int pageHeight = std::max(static_cast<int>(r.bottom) - pageY - pad, S(120));
    {
        Put(app.folderLine, pad, pad, width, folderHeight);
        Put(app.tab, pad, pad + folderHeight + S(6), width, tabHeight);
        Put(app.settingsPage, pad, pageY, width, pageHeight);
        Put(app.doctorPage, pad, pageY, width, pageHeight);
    }
    LayoutPage(app, app.settingsPage, width, pageHeight);
    LayoutPage(app, app.doctorPage, width, pageHeight);
    InvalidateRect(app.main, nullptr, TRUE);
}

// Sets the position, lets UpdateScrollBar clamp it, then moves the rows of whichever pane it
// belongs to.
void ScrollTo(Scroller& s, int pos) {
    s.pos = pos;
    UpdateScrollBar(s);
    if (s.pane == g_app->form.pane)
        LayoutForm(*g_app);
    else
        LayoutDoctor(*g_app);
    InvalidateRect(s.pane, nullptr, TRUE);
}

// A control that gets the focus by keyboard is brought into view.
void ShowControl(HWND control) {
    for (Scroller* s : {&g_app->form, &g_app->doctor}) {
        if (GetParent(control) != s->pane)
            continue;
        RECT c, pane;
        GetWindowRect(control, &c);
        MapWindowPoints(nullptr, s->pane, reinterpret_cast<POINT*>(&c), 2);
        GetClientRect(s->pane, &pane);
        // The rows below a field (its note and fault) come into view with it.
        const int below = g_app->line * 3;
        // Above the top margin: scroll up so two lines more show above the control, its label
        // among them.
        if (c.top < S(8))
            ScrollTo(*s, s->pos + c.top - S(8) - g_app->line * 2);
        else if (c.bottom + below > pane.bottom)
            ScrollTo(*s, s->pos + c.bottom + below - pane.bottom);
    }
}

// ---- The form ---------------------------------------------------------------

bool AnyChanged(const App& app) {
    return std::any_of(app.rows.begin(), app.rows.end(), [](const FieldRow& f) { return f.changed; });
}

// Checks one field as it stands and says so under it.
void CheckField(FieldRow& f) {
    const std::wstring typed = WindowText(f.edit);
    f.changed = typed != f.field.shown;
    Value ignored;
    // The checked value is thrown away here; ApplyForm checks again to keep it.
    f.fault = f.changed ? CheckTyped(*f.field.setting, typed, &ignored) : std::string();
    SetWindowTextW(f.error,
                   (f.fault.empty() ? (f.changed ? T(MSGW_CHANGED) : std::wstring()) : Utf8ToWide(f.fault)).c_str());
    InvalidateRect(f.error, nullptr, TRUE);
}

// Rows and fields pair by index, which matches while ReadFields returns the same settings in the
// same order as when Build made the rows.
void FillForm(App& app) {
    app.filling = true;
    std::vector<Field> fields = ReadFields();
    for (size_t i = 0; i < app.rows.size() && i < fields.size(); ++i) {
        FieldRow& f = app.rows[i];
        f.field = fields[i];
        SetWindowTextW(f.edit, f.field.shown.c_str());
        SetWindowTextW(f.note, Utf8ToWide(FieldNote(f.field)).c_str());
        CheckField(f);
    }
    app.filling = false;
    LayoutForm(app);
    UpdateScrollBar(app.form);
}

// Replaces the whole log; each action's report stands alone.
void Say(App& app, const std::string& utf8) { SetWindowTextW(app.log, Utf8ToWide(utf8).c_str()); }

// Every field is checked again first; any changed field that fails blocks the whole write, and the
// first of them gets the focus and is scrolled into view.
void ApplyForm(App& app) {
    std::vector<Change> changes;
    int wrong = 0;
    HWND firstWrong = nullptr;
    for (FieldRow& f : app.rows) {
        CheckField(f);
        if (!f.changed)
            continue;
        Change c;
        // Points into app.rows, which does not change size while ApplyAll runs.
        c.field = &f.field;
        if (!CheckTyped(*f.field.setting, WindowText(f.edit), &c.value).empty()) {
            if (!wrong++)
                firstWrong = f.edit;
            continue;
        }
        changes.push_back(c);
    }
    LayoutForm(app);
    if (wrong) {
        Say(app, Text(MSGW_WRONG_VALUES, {std::to_string(wrong)}));
        SetFocus(firstWrong);
        ShowControl(firstWrong);
        return;
    }
    if (changes.empty()) {
        Say(app, Text(MSGW_NOTHING_CHANGED));
        return;
    }
    const ApplyOutcome outcome = ApplyAll(changes);
    // Reading everything anew makes each shown text what the store now holds, so written fields
    // stop counting as changed.
    FillForm(app);
    Say(app, outcome.report);
}

// ---- Doctor ---------------------------------------------------------------------

// The fix for a check, by the name doctor's JSON gives it. The store's
// damage takes one button: acknowledging sets every record of it aside.
Fix FixFor(const CheckRow& c, bool damageOffered) {
    // Warnings and failures both offer the upload folder fix; store damage and the store or venue
    // checks offer theirs only on failure.
    if (c.status == Status::Ok)
        return Fix::None;
    if (c.name == "upload folder")
        return Fix::CreateUploadFolder;
    // Only the first failing damage check gets a button; RunDoctor passes whether one has been
    // offered already.
    if (c.name == "store damage" && c.status == Status::Failure)
        return damageOffered ? Fix::None : Fix::AcknowledgeDamage;
    if (c.status == Status::Failure && (c.name == "store" || c.name == "NetbarCfg.ini"))
        return Fix::ReapplyVenueFile;
    return Fix::None;
}

// 0 for Fix::None; RunDoctor makes a button only for a fix other than None.
unsigned FixText(Fix fix) {
    switch (fix) {
    case Fix::CreateUploadFolder: return MSGW_FIX_UPLOAD;
    case Fix::ReapplyVenueFile: return MSGW_FIX_VENUE;
    case Fix::AcknowledgeDamage: return MSGW_FIX_ACKNOWLEDGE;
    case Fix::None: break;
    }
    return 0;
}

unsigned StatusText(Status s) {
    switch (s) {
    case Status::Ok: return MSG_STATUS_OK;
    case Status::Warning: return MSG_STATUS_WARNING;
    case Status::Failure: return MSG_STATUS_FAILURE;
    }
    return MSG_STATUS_OK;
}

// The controls are destroyed before the rows are dropped, so no old check stays drawn in the pane.
void ClearChecks(App& app) {
    for (CheckRow& c : app.checks)
        for (HWND h : {c.statusText, c.text, c.button})
            if (h)
                DestroyWindow(h);
    app.checks.clear();
}

// Doctor's checks, run as `tavixcfg doctor --json` runs them.
void RunDoctor(App& app) {
    ClearChecks(app);
    const Captured run = RunCaptured(Doctor, {"--json"});
    // Parsed with exceptions off: output that is not JSON gives a value that is not an object, and
    // the summary then shows standard error.
    const Json doc = Json::parse(run.out, nullptr, false);
    int counts[3] = {0, 0, 0};
    bool damageOffered = false;
    if (doc.is_object() && doc.contains("checks") && doc["checks"].is_array()) {
        for (const Json& item : doc["checks"]) {
            CheckRow c;
            c.name = item.value("check", std::string());
            c.detail = item.value("detail", std::string());
            const std::string word = item.value("status", std::string());
            // A status beginning with "fail" is a failure, with "warn" a warning; anything else, a
            // missing status included, counts as ok.
            c.status = word.rfind("fail", 0) == 0   ? Status::Failure
                       : word.rfind("warn", 0) == 0 ? Status::Warning
                                                    : Status::Ok;
            c.fix = FixFor(c, damageOffered);
            damageOffered = damageOffered || c.fix == Fix::AcknowledgeDamage;
            ++counts[static_cast<int>(c.status)];
            app.checks.push_back(c);
        }
        SetWindowTextW(app.doctorSummary, T(MSGW_DOCTOR_SUMMARY, {std::to_string(counts[0]), std::to_string(counts[1]),
                                                                  std::to_string(counts[2])})
                                              .c_str());
    } else {
        SetWindowTextW(app.doctorSummary, T(MSGW_DOCTOR_NOT_RUN, {CommandMessage(run)}).c_str());
    }
    int index = 0;
    for (CheckRow& c : app.checks) {
        c.statusText = Make(app.doctor.pane, L"STATIC", T(StatusText(c.status)), SS_LEFT | SS_NOPREFIX, -1);
        SendMessageW(c.statusText, WM_SETFONT, reinterpret_cast<WPARAM>(app.bold), FALSE);
        c.text = Label(app.doctor.pane, Utf8ToWide(c.name + ": " + c.detail));
        if (c.fix != Fix::None)
            c.button = Button(app.doctor.pane, T(FixText(c.fix)), kFixButton + index);
        ++index;
    }
    RECT r;
    GetClientRect(app.doctorPage, &r);
    // Lays the doctor page out at its current client size, as the new rows were made at 10 by 10.
    LayoutPage(app, app.doctorPage, r.right, r.bottom);
}

// ---- Venue files ------------------------------------------------------------------

std::wstring FileFilter() {
    // The message separates its parts with '|'; each becomes a NUL and one more is added, so
    // together with the string's own terminator the list ends in two NULs as the dialog needs.
    std::wstring filter = T(MSGW_VENUE_FILTER);
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    return filter + L'\0';
}

// A path from the dialogs in the code page tavixcfg's commands take; false
// when that code page cannot hold it.
bool AnsiPath(const std::wstring& wide, std::string* ansi) { return WideToAnsiExact(wide, ansi); }

// The standard save (a new venue file) or open (an existing one) dialog;
// false when the technician cancels it.
bool AskVenueFile(const App& app, bool save, wchar_t (&path)[MAX_PATH]) {
    const std::wstring filter = FileFilter();
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = app.main;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    if (!save)
        return GetOpenFileNameW(&ofn);
    ofn.lpstrDefExt = L"json";
    return GetSaveFileNameW(&ofn);
}

void ExportVenueFile(App& app) {
    wchar_t path[MAX_PATH] = L"venue.json";
    if (!AskVenueFile(app, true, path))
        return;
    std::string file;
    // tavixcfg's commands take ANSI text, so a path the code page cannot hold is refused with the
    // code page's number rather than passed on altered.
    if (!AnsiPath(path, &file)) {
        Say(app, Text(MSGW_EXPORT_FAILED, {Text(MSGW_CODE_PAGE, {std::to_string(GetACP())})}));
        return;
    }
    const Captured run = RunCaptured(Export, {file});
    Say(app,
        run.status == kOk ? Text(MSGW_EXPORTED, {WideToUtf8(path)}) : Text(MSGW_EXPORT_FAILED, {CommandMessage(run)}));
}

// Each change gives a line of name, old and new value: a string is quoted, an empty one shown as
// the empty-value message, and anything else dumped as JSON with bad UTF-8 replaced; a missing
// value dumps as null.
std::string ChangeLines(const Json& changes) {
    std::string lines;
    for (const Json& c : changes) {
        auto shown = [](const Json& v) {
            if (v.is_string())
                return v.get<std::string>().empty() ? Text(MSGW_EMPTY_VALUE) : "'" + v.get<std::string>() + "'";
            return v.dump(-1, ' ', false, Json::error_handler_t::replace);
        };
        lines += Text(MSGW_CHANGE_LINE,
                      {c.value("name", std::string()), shown(c.value("old", Json())), shown(c.value("new", Json()))}) +
                 "\r\n";
    }
    return lines;
}

// Applies a venue file as `tavixcfg apply` does, after showing what it would
// change (`apply --check`) and asking.
void ApplyVenueFile(App& app) {
    if (AnyChanged(app) && MessageBoxW(app.main, T(MSGW_LEAVE_UNSAVED).c_str(), T(MSGW_VENUE_TITLE).c_str(),
                                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    wchar_t path[MAX_PATH] = L"";
    if (!AskVenueFile(app, false, path))
        return;
    const std::string shownPath = WideToUtf8(path);
    std::string file;
    if (!AnsiPath(path, &file)) {
        Say(app, Text(MSGW_VENUE_REFUSED, {shownPath, Text(MSGW_CODE_PAGE, {std::to_string(GetACP())})}));
        return;
    }
    const Captured check = RunCaptured(Apply, {file, "--check", "--json"});
    const Json preview = Json::parse(check.out, nullptr, false);
    if (check.status != kOk || !preview.is_object()) {
        std::string why = CommandMessage(check);
        // With no message on standard error, the preview's own comment explains the refusal.
        if (why.empty() && preview.is_object())
            why = preview.value("comment", std::string());
        Say(app, Text(MSGW_VENUE_REFUSED, {shownPath, why}));
        MessageBoxW(app.main, T(MSGW_VENUE_REFUSED, {shownPath, why}).c_str(), T(MSGW_VENUE_TITLE).c_str(),
                    MB_OK | MB_ICONERROR);
        return;
    }
    const Json changes = preview.value("changes", Json::array());
    // A file that would change nothing is reported and not applied.
    if (changes.empty()) {
        Say(app, Text(MSGW_VENUE_SAME, {shownPath}));
        return;
    }
    const std::string lines = ChangeLines(changes);
    if (MessageBoxW(app.main, T(MSGW_VENUE_PREVIEW, {shownPath, std::to_string(changes.size()), lines}).c_str(),
                    T(MSGW_VENUE_TITLE).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        Say(app, Text(MSGW_VENUE_CANCELLED, {shownPath}));
        return;
    }
    const Captured run = RunCaptured(Apply, {file, "--json"});
    const Json done = Json::parse(run.out, nullptr, false);
    std::string report;
    if (run.status == kOk) {
        report = Text(MSGW_VENUE_APPLIED, {shownPath}) + "\r\n";
        if (done.is_object())
            report += ChangeLines(done.value("changes", Json::array()));
    } else {
        report = Text(MSGW_VENUE_REFUSED, {shownPath, CommandMessage(run)});
    }
    Say(app, report);
    // The form and doctor are read again so both show the values the file set.
    FillForm(app);
    RunDoctor(app);
}

// ---- Fixes ------------------------------------------------------------------------

void CreateUploadFolder(App& app) {
    // The Files folder under the host folder; one that already exists counts as made.
    const std::wstring folder = Utf8ToWide(AnsiToUtf8(FindLocation().hostFolder)) + L"\\Files";
    if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        Say(app, Text(MSGW_FIX_CREATED, {WideToUtf8(folder)}));
    else
        Say(app, Text(MSGW_FIX_NOT_CREATED, {WideToUtf8(folder), std::to_string(GetLastError())}));
}

// Shows what the store's repairs recorded as lost and, once the technician
// agrees, acknowledges it as `tavixcfg store acknowledge` does.
void AcknowledgeLoss(App& app) {
    // size is set before InspectStore fills the report; when the inspection fails or lists
    // nothing, there is nothing to acknowledge.
    EnvInspection report = {};
    report.size = sizeof report;
    std::string lost;
    if (InspectStore(&report))
        for (const std::string& line : DamageLines(report))
            lost += line + "\r\n";
    if (lost.empty()) {
        Say(app, Text(MSG_ACK_NOTHING));
        return;
    }
    // The lost records are shown and acknowledging them needs a Yes; No is the default.
    if (MessageBoxW(app.main, T(MSGW_ACK_CONFIRM, {Text(MSG_ACK_FOUND) + "\r\n" + lost}).c_str(),
                    T(MSGW_FIX_ACKNOWLEDGE).c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return;
    const Captured run = RunCaptured(AcknowledgeDamage, {});
    Say(app, run.status == kOk ? run.out : CommandMessage(run));
}

void RunFix(App& app, size_t index) {
    if (index >= app.checks.size())
        return;
    // A copy, because the fixes can rerun doctor (applying a venue file does), which clears
    // app.checks while the fix runs.
    const CheckRow c = app.checks[index];
    switch (c.fix) {
    case Fix::CreateUploadFolder: CreateUploadFolder(app); break;
    case Fix::ReapplyVenueFile: ApplyVenueFile(app); break;
    case Fix::AcknowledgeDamage: AcknowledgeLoss(app); break;
    case Fix::None: return;
    }
    // Doctor runs again so the row shows the check's new state; Fix::None returns before this.
    RunDoctor(app);
}

// ---- Window -------------------------------------------------------------------------

void ShowPage(App& app, int page) {
    // Page 0 is the settings, page 1 doctor, in the order Build inserted the tabs.
    TabCtrl_SetCurSel(app.tab, page);
    ShowWindow(app.settingsPage, page == 0 ? SW_SHOW : SW_HIDE);
    ShowWindow(app.doctorPage, page == 1 ? SW_SHOW : SW_HIDE);
}

void SetTitle(App& app) {
    SetWindowTextW(app.main, T(MSGW_TITLE, {AnsiToUtf8(app.where.hostFolder), TCS_FILE_VERSION_TEXT}).c_str());
    // The folder line says when no agent program was found in the host folder.
    SetWindowTextW(app.folderLine, T(app.where.agentPrograms.empty() ? MSGW_FOLDER_NO_AGENT : MSGW_FOLDER,
                                     {AnsiToUtf8(app.where.hostFolder)})
                                       .c_str());
}

void Reload(App& app) {
    // The location is found anew for the title and folder line; FillForm and RunDoctor then read
    // the settings and checks again.
    app.where = FindLocation();
    SetTitle(app);
    FillForm(app);
    RunDoctor(app);
}

HWND MakePane(HWND parent, bool scrolls) {
    // WS_EX_CONTROLPARENT lets IsDialogMessage move the focus into the pane's children with Tab;
    // only the form and doctor panes get a scrollbar.
    return CreateWindowExW(WS_EX_CONTROLPARENT, kPaneClass, L"",
                           WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | (scrolls ? WS_VSCROLL : 0), 0, 0, 10, 10, parent,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

void Build(App& app) {
    app.folderLine = Label(app.main, L"", SS_LEFT | SS_PATHELLIPSIS);
    app.tab = Make(app.main, WC_TABCONTROLW, L"", WS_TABSTOP | WS_CLIPSIBLINGS, kTab);
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    std::wstring settings = T(MSGW_TAB_SETTINGS), doctor = T(MSGW_TAB_DOCTOR);
    // TCITEMW takes a writable pointer, hence the copies in std::wstring.
    item.pszText = &settings[0];
    SendMessageW(app.tab, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    item.pszText = &doctor[0];
    SendMessageW(app.tab, TCM_INSERTITEMW, 1, reinterpret_cast<LPARAM>(&item));

    // The settings: every value control follows its label in tab order.
    app.settingsPage = MakePane(app.main, false);
    app.form.pane = MakePane(app.settingsPage, true);
    // One reading makes the rows in group order, each group title followed by its fields; the
    // edits stay empty until FillForm.
    std::vector<Field> fields = ReadFields();
    for (const Group& group : Groups()) {
        HWND title = Label(app.form.pane, T(group.title));
        SendMessageW(title, WM_SETFONT, reinterpret_cast<WPARAM>(app.bold), FALSE);
        app.groupTitles.push_back(title);
        for (const Field& field : fields) {
            if (std::find(group.names.begin(), group.names.end(), std::string(field.setting->name)) ==
                group.names.end())
                continue;
            FieldRow f;
            f.field = field;
            const Fact& fact = *field.setting->fact;
            // The label's meaning is in the current language, followed by the setting's name.
            const char* meaning = CurrentLanguage() == Language::Chinese ? fact.meaningZh : fact.meaning;
            f.label = Label(app.form.pane, T(MSGW_LABEL, {meaning, field.setting->name}));
            f.edit = Make(app.form.pane, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL,
                          kFieldEdit + static_cast<int>(app.rows.size()), WS_EX_CLIENTEDGE);
            f.note = Label(app.form.pane, L"");
            f.error = Label(app.form.pane, L"");
            app.rows.push_back(f);
        }
    }
    app.apply = Button(app.settingsPage, T(MSGW_APPLY), kApply);
    app.undo = Button(app.settingsPage, T(MSGW_UNDO), kUndo);
    app.reload = Button(app.settingsPage, T(MSGW_RELOAD), kReload);
    app.exportFile = Button(app.settingsPage, T(MSGW_EXPORT), kExport);
    app.applyFile = Button(app.settingsPage, T(MSGW_APPLY_FILE), kApplyFile);
    app.log = Make(app.settingsPage, L"EDIT", L"",
                   WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, kLog, WS_EX_CLIENTEDGE);

    app.doctorPage = MakePane(app.main, false);
    app.doctor.pane = MakePane(app.doctorPage, true);
    app.checkAgain = Button(app.doctorPage, T(MSGW_CHECK_AGAIN), kCheckAgain);
    app.doctorSummary = Label(app.doctorPage, L"");
    ShowPage(app, 0);
}

void OnCommand(App& app, int id, int code, HWND from) {
    // An edit is known by its id range: EN_CHANGE rechecks and re-lays the form, as the fault text
    // can change height, but not while filling; getting the focus brings the field into view.
    if (id >= kFieldEdit && id < kFieldEdit + static_cast<int>(app.rows.size())) {
        FieldRow& f = app.rows[id - kFieldEdit];
        if (code == EN_CHANGE && !app.filling) {
            CheckField(f);
            LayoutForm(app);
        }
        if (code == EN_SETFOCUS)
            ShowControl(from);
        return;
    }
    if (code == BN_SETFOCUS) {
        ShowControl(from);
        return;
    }
    // Past this point only clicks act.
    if (code != BN_CLICKED && code != 0)
        return;
    if (id >= kFixButton && id < kFixButton + static_cast<int>(app.checks.size())) {
        RunFix(app, static_cast<size_t>(id - kFixButton));
        return;
    }
    switch (id) {
    // Enter reaches here as IDOK through IsDialogMessage; it applies the form only while the
    // settings page shows.
    case IDOK:
        if (IsWindowVisible(app.settingsPage))
            ApplyForm(app);
        break;
    case kApply: ApplyForm(app); break;
    case kUndo:
        // Undo puts back each field's shown text under filling, then rechecks every row, which
        // clears changed and the faults.
        app.filling = true;
        for (FieldRow& f : app.rows) {
            SetWindowTextW(f.edit, f.field.shown.c_str());
            CheckField(f);
        }
        app.filling = false;
        LayoutForm(app);
        Say(app, "");
        break;
    case kReload: Reload(app); break;
    case kExport: ExportVenueFile(app); break;
    case kApplyFile: ApplyVenueFile(app); break;
    case kCheckAgain: RunDoctor(app); break;
    }
}

LRESULT ColorFor(App& app, HDC dc, HWND control) {
    // Labels draw on the button-face brush with a transparent text background; an error label is
    // blue for the changed notice and red for a fault, notes are grey, and status words green,
    // amber or red.
    SetBkMode(dc, TRANSPARENT);
    COLORREF color = GetSysColor(COLOR_WINDOWTEXT);
    for (const FieldRow& f : app.rows)
        if (control == f.error)
            color = f.fault.empty() ? RGB(0, 90, 170) : RGB(200, 0, 0);
        else if (control == f.note)
            color = GetSysColor(COLOR_GRAYTEXT);
    for (const CheckRow& c : app.checks)
        if (control == c.statusText)
            color = c.status == Status::Ok        ? RGB(0, 128, 0)
                    : c.status == Status::Warning ? RGB(170, 100, 0)
                                                  : RGB(200, 0, 0);
    SetTextColor(dc, color);
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

// Commands, notifications and colours from controls inside panes go to the main window, so one
// handler serves them all.
LRESULT CALLBACK PaneProc(HWND pane, UINT message, WPARAM wparam, LPARAM lparam) {
    App* app = g_app;
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
        if (app && app->main)
            return SendMessageW(app->main, message, wparam, lparam);
        break;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
        if (app) {
            Scroller& s = pane == app->form.pane ? app->form : app->doctor;
            // Pages run this procedure too; only a pane that matches its Scroller scrolls.
            if (s.pane != pane)
                break;
            RECT r;
            GetClientRect(pane, &r);
            int pos = s.pos;
            if (message == WM_MOUSEWHEEL) {
                // One wheel notch of 120 scrolls three lines: with a 16-pixel line, 48 pixels up.
                pos -= GET_WHEEL_DELTA_WPARAM(wparam) * app->line * 3 / WHEEL_DELTA;
            } else {
                SCROLLINFO si = {};
                si.cbSize = sizeof si;
                si.fMask = SIF_ALL;
                GetScrollInfo(pane, SB_VERT, &si);
                switch (LOWORD(wparam)) {
                case SB_LINEUP: pos -= app->line * 2; break;
                case SB_LINEDOWN: pos += app->line * 2; break;
                // A page is the pane's visible height; arrows move two lines; the thumb uses
                // nTrackPos. ScrollTo clamps whatever results.
                case SB_PAGEUP: pos -= r.bottom; break;
                case SB_PAGEDOWN: pos += r.bottom; break;
                case SB_TOP: pos = 0; break;
                case SB_BOTTOM: pos = s.content; break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: pos = si.nTrackPos; break;
                }
            }
            ScrollTo(s, pos);
            return 0;
        }
        break;
    }
    return DefWindowProcW(pane, message, wparam, lparam);
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    App* app = g_app;
    switch (message) {
    case WM_SIZE:
        // WM_SIZE also arrives while CreateWindowExW runs, before Build has made the tab, and is
        // skipped then.
        if (app && app->tab)
            Layout(*app);
        return 0;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        const UINT dpi = DpiOf(window);
        // The smallest size is 560 by 420 dips at the window's own DPI.
        info->ptMinTrackSize.x = MulDiv(560, static_cast<int>(dpi), 96);
        info->ptMinTrackSize.y = MulDiv(420, static_cast<int>(dpi), 96);
        return 0;
    }
    case WM_DPICHANGED:
        if (app) {
            app->dpi = HIWORD(wparam);
            MakeFonts(*app);
            // SetFonts gives every control the normal font, so the group titles and status words
            // get the bold one back after it.
            SetFonts(window, app->font);
            for (HWND title : app->groupTitles)
                SendMessageW(title, WM_SETFONT, reinterpret_cast<WPARAM>(app->bold), TRUE);
            for (const CheckRow& c : app->checks)
                SendMessageW(c.statusText, WM_SETFONT, reinterpret_cast<WPARAM>(app->bold), TRUE);
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            // Moves to the rectangle the system suggests for the new DPI, then lays everything out
            // at the new size.
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            Layout(*app);
        }
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        if (app && header->hwndFrom == app->tab && header->code == TCN_SELCHANGE)
            ShowPage(*app, TabCtrl_GetCurSel(app->tab));
        return 0;
    }
    case WM_COMMAND:
        if (app)
            OnCommand(*app, LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
        return 0;
    case WM_CTLCOLORSTATIC:
        if (app)
            return ColorFor(*app, reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
        break;
    case WM_KEYDOWN:
        if (wparam == VK_F5 && app) {
            Reload(*app);
            return 0;
        }
        break;
    case WM_CLOSE:
        // Closing with unsaved edits asks first, No being the default.
        if (app && AnyChanged(*app) &&
            MessageBoxW(window, T(MSGW_LEAVE_UNSAVED).c_str(), T(MSGW_TAB_SETTINGS).c_str(),
                        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return 0;
        DestroyWindow(window);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Keys the window handles before the dialog keys: Ctrl+Tab and
// Ctrl+Shift+Tab switch pages, F5 reads everything anew.
bool PageKey(App& app, const MSG& msg) {
    // Runs before IsDialogMessage, which would otherwise take Tab for moving the focus.
    if (msg.message != WM_KEYDOWN)
        return false;
    // A negative key state means Ctrl is down. With two pages, 1 minus the current page switches,
    // so Ctrl+Tab and Ctrl+Shift+Tab both toggle.
    if (msg.wParam == VK_TAB && GetKeyState(VK_CONTROL) < 0) {
        ShowPage(app, 1 - TabCtrl_GetCurSel(app.tab));
        SetFocus(app.tab);
        return true;
    }
    if (msg.wParam == VK_F5) {
        Reload(app);
        return true;
    }
    return false;
}

}  // namespace

int RunWindow(HINSTANCE instance, int show) {
    INITCOMMONCONTROLSEX icc = {};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_TAB_CLASSES | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&icc);

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MainProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
    // The pane class reuses the main class's cursor and background, without an icon.
    wc.lpfnWndProc = PaneProc;
    wc.lpszClassName = kPaneClass;
    wc.hIcon = nullptr;
    RegisterClassExW(&wc);

    App app;
    // Set before the window is created, so messages during creation see the App; its tab is still
    // null, so WM_SIZE waits for Build.
    g_app = &app;
    app.where = FindLocation();
    app.dpi = DpiOf(nullptr);
    MakeFonts(app);
    app.main = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                               CW_USEDEFAULT, CW_USEDEFAULT, S(900), S(720), nullptr, nullptr, instance, nullptr);
    if (!app.main)
        return 1;
    // The first size came from the screen's DPI; the window's own monitor can differ, and then
    // fonts and size are made again.
    const UINT dpi = DpiOf(app.main);
    if (dpi != app.dpi) {
        app.dpi = dpi;
        MakeFonts(app);
        SetWindowPos(app.main, nullptr, 0, 0, S(900), S(720), SWP_NOMOVE | SWP_NOZORDER);
    }
    // Order matters: rows exist before Layout places them, and FillForm re-lays the form after
    // giving the notes their text.
    Build(app);
    SetTitle(app);
    Layout(app);
    FillForm(app);
    RunDoctor(app);
    ShowWindow(app.main, show);
    UpdateWindow(app.main);
    if (!app.rows.empty())
        SetFocus(app.rows[0].edit);

    MSG msg;
    // GetMessageW returns 0 on WM_QUIT and -1 on error; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (PageKey(app, msg) || IsDialogMessageW(app.main, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The checks are destroyed and g_app cleared before app goes out of scope, and the exit code
    // is the 0 WM_DESTROY posted.
    ClearChecks(app);
    g_app = nullptr;
    return static_cast<int>(msg.wParam);
}

}  // namespace tavixcfgw
