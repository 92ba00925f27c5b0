// Drives tavixcfgw.exe as a technician would, from a second program in the
// same agent folder: finds each setting's field through its label, types,
// presses Apply, and reads the values back through the library. A wrong
// value must leave both stores as they were. Saves a picture of the window.
//
//   window_driver LANG PICTURE.png     (LANG: en or zh)
//
// Exit status 0 when every check held; each failed check is printed.
#include "TavixConfigSet.h"
#include "unique_resource.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Count of failed checks; main exits with 1 when it is above zero.
int g_failures = 0;

// Prints every check, passed or not, so the log shows how far the run got. Flushing after each
// line keeps the output even if a later step hangs and the run has to be stopped.
void Check(bool ok, const std::string& what) {
    if (!ok) {
        ++g_failures;
        std::printf("FAILED: %s\n", what.c_str());
    } else {
        std::printf("ok: %s\n", what.c_str());
    }
    std::fflush(stdout);
}

std::string Narrow(const std::wstring& wide) {
    // Converts to UTF-8 for printf in two calls: the first asks for the byte count, the second
    // fills the string. An empty or unconvertible text gives an empty string.
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring TextOf(HWND h) {
    wchar_t text[4096] = {};
    DWORD_PTR ignored = 0;
    // Reads the control's text through WM_GETTEXT with a 5-second timeout that gives up on a hung
    // window. The zeroed buffer turns a failed or timed-out read into an empty string. Texts
    // longer than 4095 characters come back cut.
    SendMessageTimeoutW(h, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &ignored);
    return text;
}

std::wstring ClassOf(HWND h) {
    wchar_t name[64] = {};
    // The class name, cut to 63 characters; every class name this file compares against is
    // shorter.
    GetClassNameW(h, name, 64);
    return name;
}

// The window's text as a person reads it: without the mnemonic's "&" and
// its "(&A)" form.
std::wstring Plain(std::wstring text) {
    // First removes everything from "(&" to the next ')', so "Apply(&A)" becomes "Apply". The loop
    // then drops any '&' left, so "&Apply" also becomes "Apply".
    const size_t paren = text.find(L"(&");
    if (paren != std::wstring::npos && paren + 3 < text.size() + 1)
        text.erase(paren, text.find(L')', paren) - paren + 1);
    std::wstring out;
    for (wchar_t c : text)
        if (c != L'&')
            out += c;
    return out;
}

BOOL CALLBACK AddWindow(HWND h, LPARAM list) {
    // EnumChildWindows callback: it appends each window to the vector passed in list and returns
    // TRUE so enumeration goes on.
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
    return TRUE;
}

std::vector<HWND> Descendants(HWND top) {
    std::vector<HWND> all;
    // EnumChildWindows also reports grandchildren, so fields that sit inside a child panel are
    // found too.
    EnumChildWindows(top, AddWindow, reinterpret_cast<LPARAM>(&all));
    return all;
}

// The value control of a setting: the control after the static whose text
// holds "(NAME)", in tab order.
HWND FieldOf(HWND top, const char* name) {
    // Widens the ASCII name byte by byte, so "CenterPort" becomes L"(CenterPort)". It may match
    // anywhere in the label, so the translated words around it do not matter.
    const std::wstring wanted = L"(" + std::wstring(name, name + std::strlen(name)) + L")";
    for (HWND h : Descendants(top)) {
        if (ClassOf(h) != L"Static" || TextOf(h).find(wanted) == std::wstring::npos)
            continue;
        // Only the first matching label is used: if the window after it is not an Edit, the answer
        // is null, and later labels are not tried.
        HWND next = GetWindow(h, GW_HWNDNEXT);
        return next && ClassOf(next) == L"Edit" ? next : nullptr;
    }
    return nullptr;
}

// The two texts under a field: its note and what is wrong with it.
std::wstring FaultOf(HWND field) {
    // Relies on the window's layout: the field, then its note, then the fault text, each the next
    // sibling of the one before. A missing sibling gives an empty text, which the wrong-value
    // cases count as a failed check.
    HWND note = GetWindow(field, GW_HWNDNEXT);
    HWND fault = note ? GetWindow(note, GW_HWNDNEXT) : nullptr;
    return fault ? TextOf(fault) : L"";
}

HWND ButtonOf(HWND top, const wchar_t* text) {
    // Compares the caption as Plain gives it, so the driver can name a button without its
    // mnemonic.
    for (HWND h : Descendants(top))
        if (ClassOf(h) == L"Button" && Plain(TextOf(h)) == text)
            return h;
    return nullptr;
}

// The report is taken to be the last multi-line Edit in enumeration order; the ES_MULTILINE test
// skips the single-line value fields.
HWND LogOf(HWND top) {
    HWND last = nullptr;
    for (HWND h : Descendants(top))
        if (ClassOf(h) == L"Edit" && (GetWindowLongW(h, GWL_STYLE) & ES_MULTILINE))
            last = h;
    return last;
}

// Shared with FindMain through the LPARAM: process is what to look for, window is what was found.
struct Found {
    DWORD process;
    HWND window;
};

BOOL CALLBACK FindMain(HWND h, LPARAM param) {
    auto* f = reinterpret_cast<Found*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(h, &owner);
    // Counts only a visible window of the started process with this class, so hidden windows and
    // other instances are passed over. Returning FALSE stops EnumWindows at the first match.
    if (owner == f->process && IsWindowVisible(h) && ClassOf(h) == L"TavixcfgwWindow") {
        f->window = h;
        return FALSE;
    }
    return TRUE;
}

HWND MainWindowOf(DWORD process) {
    Found found = {process, nullptr};
    // Polls up to 300 times with 100 ms between tries, about 30 seconds in all, because the window
    // may appear after WaitForInputIdle returns. Null when it never shows.
    for (int attempt = 0; attempt < 300 && !found.window; ++attempt) {
        EnumWindows(FindMain, reinterpret_cast<LPARAM>(&found));
        if (!found.window)
            Sleep(100);
    }
    return found.window;
}

void Type(HWND field, const std::wstring& text) {
    DWORD_PTR ignored = 0;
    // WM_SETTEXT replaces the whole text at once, like a paste. It goes straight to the control,
    // so the window need not have focus.
    SendMessageTimeoutW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000, &ignored);
}

void Press(HWND button) {
    DWORD_PTR ignored = 0;
    // BM_CLICK runs the button's handler in the window's thread before this call returns. The
    // 30-second timeout leaves room for Apply's writes before the driver reads the files back.
    SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 30000, &ignored);
}

std::string FileBytes(const std::string& path) {
    // Opened with read and write sharing so a file another process still has open can be read. A
    // file that cannot be opened reads as "(none)", so a file missing both before and after
    // compares equal.
    tavix::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    if (!file)
        return "(none)";
    char chunk[65536];
    DWORD n = 0;
    // Reads in 64 KiB pieces until ReadFile fails or reports 0 bytes at the end of the file.
    while (ReadFile(file.get(), chunk, sizeof chunk, &n, nullptr) && n > 0)
        bytes.append(chunk, n);
    return bytes;
}

// The folder of the running driver, without its trailing backslash; tavixcfgw.exe and
// NetbarCfg.ini are looked for there.
std::string Folder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    *std::strrchr(path, '\\') = 0;
    return path;
}

std::string StoreFile() {
    char dir[MAX_PATH] = {};
    // Builds the path to store.dat inside the folder that TAVIX_ENVIRONMENT_DIR names; doctor
    // reads the same variable to find the store.
    GetEnvironmentVariableA("TAVIX_ENVIRONMENT_DIR", dir, MAX_PATH);
    return std::string(dir) + "\\store.dat";
}

// Calls one of the library's text getters with room for 511 characters. The buffer starts zeroed,
// so a getter that writes nothing gives an empty string.
std::string Text(int(WINAPI* get)(char*, unsigned int)) {
    char buffer[512] = {};
    get(buffer, sizeof buffer - 1);
    return buffer;
}

// ---- the picture ----------------------------------------------------------------------

unsigned long Crc(const unsigned char* data, size_t n, unsigned long crc = 0xFFFFFFFFUL) {
    // The CRC-32 that PNG uses, computed one bit at a time. The caller supplies the starting value
    // and inverts the result, as Chunk does.
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320UL : crc >> 1;
    }
    return crc;
}

// Writes v most significant byte first, as PNG stores lengths, sizes and checksums; for example,
// 300 becomes 00 00 01 2C.
void Big32(std::string* out, unsigned long v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<char>((v >> shift) & 0xff));
}

void Chunk(std::string* png, const char* type, const std::string& data) {
    // A PNG chunk is the data length, then the type and data, then a CRC taken over the type and
    // data only, not over the length.
    Big32(png, static_cast<unsigned long>(data.size()));
    std::string body = std::string(type, 4) + data;
    png->append(body);
    Big32(png, Crc(reinterpret_cast<const unsigned char*>(body.data()), body.size()) ^ 0xFFFFFFFFUL);
}

// RGB rows as a PNG, its image data in stored (uncompressed) deflate blocks.
std::string Png(int width, int height, const std::string& rows) {
    // The PNG signature, then the IHDR body: width and height, then the five bytes for 8-bit RGB
    // without interlace.
    std::string png("\x89PNG\r\n\x1a\n", 8), header;
    Big32(&header, static_cast<unsigned long>(width));
    Big32(&header, static_cast<unsigned long>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);
    Chunk(&png, "IHDR", header);
    // The image data is a zlib stream: two header bytes, stored deflate blocks, then the Adler-32
    // of the uncompressed rows.
    std::string z("\x78\x01", 2);
    unsigned long a = 1, b = 0;
    // Adler-32 over the raw rows, with both sums kept modulo 65521.
    for (unsigned char c : rows) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes, so 100000 bytes of rows give one block of 65535
    // and a final block of 34465. The at == 0 test makes empty rows still give one final empty
    // block, and the break stops the loop there.
    for (size_t at = 0; at < rows.size() || at == 0; at += 65535) {
        const size_t n = rows.size() - at < 65535 ? rows.size() - at : 65535;
        // This byte is 1 only on the last block (the final-block flag) and 0 on every block before
        // it.
        z.push_back(at + n >= rows.size() ? 1 : 0);
        z.push_back(static_cast<char>(n & 0xff));
        // LEN and its ones' complement NLEN, each written low byte first as deflate requires.
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xff));
        z.push_back(static_cast<char>((~n >> 8) & 0xff));
        z.append(rows, at, n);
        if (rows.empty())
            break;
    }
    // The Adler-32 follows the blocks, big-endian, with b in the high half.
    Big32(&z, (b << 16) | a);
    Chunk(&png, "IDAT", z);
    Chunk(&png, "IEND", "");
    return png;
}

bool SavePicture(HWND window, const std::string& path) {
    RECT r;
    // Screen coordinates of the whole window, frame included. The pixels are copied from the
    // screen, so whatever covers the window appears too; main brings the window to the front first
    // for this reason.
    GetWindowRect(window, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    const tavix::WindowDc screen;
    HDC memory = CreateCompatibleDC(screen.get());
    tavix::UniqueGdiObject bitmap(CreateCompatibleBitmap(screen.get(), width, height));
    HGDIOBJ old = SelectObject(memory, bitmap.get());
    BitBlt(memory, 0, 0, width, height, screen.get(), r.left, r.top, SRCCOPY);
    // The bitmap is selected out of the memory DC again before GetDIBits reads it.
    SelectObject(memory, old);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes GetDIBits return rows top-down, the order PNG wants. At 32 bits each
    // pixel arrives as blue, green, red and one unused byte.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    GetDIBits(memory, static_cast<HBITMAP>(bitmap.get()), 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    DeleteDC(memory);
    std::string rows;
    for (int y = 0; y < height; ++y) {
        // Each PNG row starts with filter type 0 (no filter), so a 300-pixel-wide window gives 1 +
        // 900 bytes per row.
        rows.push_back(0);
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            // Reorders the DIB's blue-green-red bytes into red, green, blue.
            rows.push_back(static_cast<char>(p[2]));
            rows.push_back(static_cast<char>(p[1]));
            rows.push_back(static_cast<char>(p[0]));
        }
    }
    const std::string png = Png(width, height, rows);
    // CREATE_ALWAYS replaces any earlier picture; success needs the file opened and every byte
    // written.
    tavix::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD done = 0;
    return file && WriteFile(file.get(), png.data(), static_cast<DWORD>(png.size()), &done, nullptr) &&
           done == png.size();
}

// ---- the cases --------------------------------------------------------------------------

// Values a technician types, and what a reader of the library gets after Apply.
struct Good {
    // typed is what goes into the field. readBack reads the setting through the library after
    // Apply and spells it the way expected is written, numbers through std::to_string.
    const char* name;
    const wchar_t* typed;
    std::string (*readBack)();
    const char* expected;
};

// All seven are typed before one Apply, so the cases also show that a single Apply writes several
// settings. Only HandshakeInterval's typed value differs from its expected one: check.cpp's
// AsciiOf maps 0xFF19 to '9' and 0xFF10 to '0', giving "90".
const Good kGood[] = {
    {"CenterAddr", L"10.8.0.1", [] { return Text(tavixconfig::GetCenterAddr); }, "10.8.0.1"},
    {"CenterPort", L"9000", [] { return std::to_string(tavixconfig::GetCenterPort()); }, "9000"},
    // Full-width digits, as a Chinese input method types them.
    {"HandshakeInterval", L"\xFF19\xFF10", [] { return std::to_string(tavixconfig::GetHandshakeInterval()); }, "90"},
    {"UnitIdentity", L"Venue-42", [] { return Text(tavixconfig::GetUnitIdentity); }, "Venue-42"},
    {"DuplicateAlarmSwitch", L"1", [] { return std::to_string(tavixconfig::GetDuplicateAlarmSwitch()); }, "1"},
    {"LogServerAddr", L"log.venue.example", [] { return Text(tavixconfig::GetLogServerAddr); }, "log.venue.example"},
    {"LogServerPort", L"10099", [] { return std::to_string(tavixconfig::GetLogServerPort()); }, "10099"},
};

// Values the window must refuse; each goes with a good change to another
// field, which must not be written either.
struct Wrong {
    const char* name;
    const wchar_t* typed;
};

// Each value is typed together with a change to UnitRegistCode. A case passes only when neither
// value reaches NetbarCfg.ini or the store, and a fault text shows under the wrong field.
const Wrong kWrong[] = {
    {"CenterPort", L"70000"},       {"CenterPort", L"-5"},          {"CenterUdpPort", L"0"},
    {"HandshakeInterval", L"abc"},  {"DuplicateAlarmSwitch", L"2"}, {"LogServerPort", L"12 34"},
    {"CenterAddr", L"10.8.0.1\tx"}, {"LogServerAddr", L"a\r\nb"},   {"SnapScreenFrequency", L""},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: window_driver en|zh PICTURE.png\n");
        return 2;
    }
    const std::string lang = argv[1];
    // The button captions in the language the window is started with; the zh captions are written
    // as code points.
    const std::wstring applyText = lang == "zh" ? L"\x5E94\x7528" : L"Apply";  // 应用
    const std::wstring undoText = lang == "zh" ? L"\x64A4\x9500\x4FEE\x6539" : L"Undo changes";

    // A known start: the settings the cases touch back to other values.
    tavixconfig::SetCenterAddr("10.0.0.9", 9);
    // These values differ from the good values 9000 and 10099, so the later read-back can only
    // pass if Apply wrote them. 8080 is also what the CenterPort field must show once the window
    // opens.
    tavixconfig::SetCenterPort(8080);
    tavixconfig::SetLogServerPort(10088);

    const std::string folder = Folder();
    // The path is quoted so a folder with spaces still names one program; --lang picks the
    // window's language.
    std::wstring line = L"\"" + std::wstring(folder.begin(), folder.end()) + L"\\tavixcfgw.exe\" --lang " +
                        std::wstring(lang.begin(), lang.end());
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line, hence the writable buffer taken from line.
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::printf("FAILED: tavixcfgw.exe cannot be started (error %lu)\n", GetLastError());
        return 1;
    }
    // Both handles are closed on every return path from here on.
    const tavix::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    // Waits up to 30 seconds for the new process to reach its message loop before looking for its
    // window.
    WaitForInputIdle(process.get(), 30000);
    HWND top = MainWindowOf(pi.dwProcessId);
    Check(top != nullptr, "the window shows");
    if (!top) {
        TerminateProcess(process.get(), 1);
        return 1;
    }
    // The title is checked in UTF-8 for the library's name followed by a space, where the version
    // follows.
    Check(Narrow(TextOf(top)).find("TavixConfigSet ") != std::string::npos, "the title names the version");

    HWND apply = ButtonOf(top, applyText.c_str());
    HWND undo = ButtonOf(top, undoText.c_str());
    Check(apply != nullptr, "the apply button reads " + Narrow(applyText));
    Check(undo != nullptr, "the undo button reads " + Narrow(undoText));
    Check(LogOf(top) != nullptr, "the window has its report");
    // Without both buttons no case can run, so the window's process is ended. A missing report
    // only fails its own check.
    if (!apply || !undo) {
        TerminateProcess(process.get(), 1);
        return 1;
    }

    // Every field shows the value a reader gets now.
    HWND port = FieldOf(top, "CenterPort");
    // 8080 was stored through the library before the window started, so a pass means the field was
    // filled from the stored value.
    Check(port && TextOf(port) == L"8080", "CenterPort's field shows the stored 8080");

    // Wrong values: nothing written, the field says why.
    const std::string config = Folder() + "\\NetbarCfg.ini";
    for (const Wrong& w : kWrong) {
        // Both files' bytes joined with '|', taken before any typing, so any write that Apply
        // makes changes the string.
        const std::string before = FileBytes(config) + "|" + FileBytes(StoreFile());
        HWND field = FieldOf(top, w.name);
        // The companion field is UnitRegistCode, or UnitIdentity when the wrong value is itself
        // for UnitRegistCode. If either field is missing, the case is skipped after the field's
        // own check.
        HWND other = FieldOf(top, std::strcmp(w.name, "UnitRegistCode") ? "UnitRegistCode" : "UnitIdentity");
        Check(field != nullptr, std::string("a field for ") + w.name);
        if (!field || !other)
            continue;
        // The valid companion is typed first, so a window that wrote the valid field while
        // refusing the wrong one would change the bytes.
        Type(other, L"changed-with-a-wrong-one");
        Type(field, w.typed);
        // The fault is read right after typing, before Apply, so this check needs the window to
        // show the fault without Apply being pressed.
        const std::wstring fault = FaultOf(field);
        Press(apply);
        const std::string after = FileBytes(config) + "|" + FileBytes(StoreFile());
        const std::string what = std::string(w.name) + " '" + Narrow(w.typed) + "'";
        Check(before == after, what + " leaves NetbarCfg.ini and the store as they were");
        Check(!fault.empty(), what + " is refused under its field: " + Narrow(fault));
        // Undo is pressed after every case so that this case's typing is not carried into the next
        // case's snapshot and fields.
        Press(undo);
    }

    // Good values: all written at once, and read back through the library.
    for (const Good& g : kGood) {
        // A missing field fails its check, but the other values are still typed and applied.
        HWND field = FieldOf(top, g.name);
        Check(field != nullptr, std::string("a field for ") + g.name);
        if (field)
            Type(field, g.typed);
    }
    // One Apply for all seven values; each is then read back through the library inside this
    // process.
    Press(apply);
    // readBack is called twice: once to compare and once for the message.
    for (const Good& g : kGood)
        Check(g.readBack() == g.expected,
              std::string(g.name) + " reads back " + g.expected + " (got " + g.readBack() + ")");
    // The report is the last multi-line edit; it must mention both CenterPort and the 9000 just
    // written.
    const std::wstring report = TextOf(LogOf(top));
    Check(report.find(L"CenterPort") != std::wstring::npos && report.find(L"9000") != std::wstring::npos,
          "the report shows what was written: " + Narrow(report));

    // All or nothing: NetbarCfg.ini refuses its write (read-only), so the
    // store's value written before it is put back.
    SetFileAttributesA(config.c_str(), FILE_ATTRIBUTE_READONLY);
    // The expected 9000 and 10099 are what the good round wrote; 7000 and 1111 must not remain.
    HWND centerPort = FieldOf(top, "CenterPort"), logPort = FieldOf(top, "LogServerPort");
    if (centerPort && logPort) {
        Type(centerPort, L"7000");
        Type(logPort, L"1111");
        Press(apply);
        Check(tavixconfig::GetCenterPort() == 9000, "a failed write puts back CenterPort, written before it (got " +
                                                        std::to_string(tavixconfig::GetCenterPort()) + ")");
        Check(tavixconfig::GetLogServerPort() == 10099, "LogServerPort stays as it was");
        const std::wstring failed = TextOf(LogOf(top));
        Check(failed.find(L"LogServerPort") != std::wstring::npos && failed.find(L"CenterPort") != std::wstring::npos,
              "the report names the failed write and what was put back: " + Narrow(failed));
        Press(undo);
    }
    // The attribute is cleared whether or not the case ran, so later writes to NetbarCfg.ini, in
    // this run or another, are not refused.
    SetFileAttributesA(config.c_str(), FILE_ATTRIBUTE_NORMAL);

    // One wrong value left in view for the picture, the form at its top.
    if (HWND field = FieldOf(top, "CenterUdpPort")) {
        // Left unapplied, so its fault text shows in the picture.
        Type(field, L"70000");
        DWORD_PTR ignored = 0;
        // WM_VSCROLL with SB_TOP, sent to the field's parent, scrolls that panel to its top so the
        // picture starts at the first setting.
        SendMessageTimeoutW(GetParent(field), WM_VSCROLL, SB_TOP, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    }
    // The window is brought to the front and fully repainted because the picture is copied from
    // the screen; the 500 ms sleep gives the repaint time to finish.
    SetForegroundWindow(top);
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(500);
    Check(SavePicture(top, argv[2]), std::string("the picture is saved to ") + argv[2]);

    // Discards the wrong value left in view for the picture before the window is closed.
    Press(undo);
    // PostMessage does not wait. The 10-second wait on the process handle decides whether the
    // window closed; if it is still open, it is ended.
    PostMessageW(top, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.get(), 10000) != WAIT_OBJECT_0) {
        Check(false, "the window closes");
        TerminateProcess(process.get(), 1);
    }
    std::printf("%d check(s) failed\n", g_failures);
    return g_failures ? 1 : 0;
}
