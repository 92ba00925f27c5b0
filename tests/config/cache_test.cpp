// The getters answer NetbarCfg.ini from a parsed copy in memory. Whatever
// the file holds, they give what the platform's own profile reader gives
// for it, and they see every change the platform's reader sees, but one.
#include <gtest/gtest.h>

#include "TavixConfigSet.h"
#include "test_support.h"

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

using namespace tcs_test;

namespace {

const std::string kPath = JoinPath(ThisProgramDirectory(), "NetbarCfg.ini");

std::uint64_t Ticks(const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

FILETIME FromTicks(std::uint64_t ticks) {
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(ticks);
    t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return t;
}

FILETIME SecondsAgo(int seconds) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FromTicks(Ticks(now) - static_cast<std::uint64_t>(seconds) * 10000000);
}

void SetWriteTime(const std::string& path, const FILETIME& time) {
    tavix::UniqueHandle file(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 7, nullptr, OPEN_EXISTING, 0, nullptr));
    SetFileTime(file.get(), nullptr, nullptr, &time);
}

FILETIME WriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

// The file's bytes, rewritten in place (the same file, as an editor or the
// bare profile writer leaves it).
void Rewrite(const std::string& text) { WriteFileText(kPath, text); }

struct Reading {
    std::vector<std::string> values;
    bool operator==(const Reading& o) const { return values == o.values; }
};

void PrintTo(const Reading& r, std::ostream* os) {
    for (const std::string& v : r.values)
        *os << "\n    " << v;
}

const unsigned kSizes[] = {1, 2, 3, 4, 8, 64, 6000};

// Every getter of the file, through the library, and the platform's answer
// for the same file and key, in the same form.
Reading ThroughLibrary() {
    Reading r;
    for (unsigned size : kSizes) {
        std::vector<char> a(size, 'A'), h(size, 'A');
        const int ra = tavixconfig::GetLogServerAddr(a.data(), size);
        const int rh = tavixconfig::GetProberDownLoadHost(h.data(), size);
        r.values.push_back(std::to_string(ra) + " [" + a.data() + "] " + std::to_string(rh) + " [" + h.data() + "]");
    }
    r.values.push_back(std::to_string(tavixconfig::GetLogServerPort()));
    r.values.push_back(std::to_string(tavixconfig::GetProberDownLoadPort()));
    r.values.push_back(std::to_string(tavixconfig::GetLastActiveTime()));
    r.values.push_back(std::to_string(tavixconfig::GetLastFaiLedTime()));
    return r;
}

Reading ThroughPlatform() {
    Reading r;
    const char* f = kPath.c_str();
    for (unsigned size : kSizes) {
        std::vector<char> a(size, 'A'), h(size, 'A');
        const int ra = GetPrivateProfileStringA("Network", "LogServerAddr", nullptr, a.data(), size, f) ? 0 : -1;
        const int rh = GetPrivateProfileStringA("NetWork", "ProberDownLoadHost", nullptr, h.data(), size, f) ? 0 : -1;
        r.values.push_back(std::to_string(ra) + " [" + a.data() + "] " + std::to_string(rh) + " [" + h.data() + "]");
    }
    const int port = static_cast<int>(GetPrivateProfileIntA("Network", "LogServerPort", 0, f));
    r.values.push_back(std::to_string(port != 0 ? port : 10088));
    r.values.push_back(std::to_string(static_cast<int>(GetPrivateProfileIntA("NetWork", "ProberDownLoadPort", -1, f))));
    r.values.push_back(std::to_string(static_cast<int>(GetPrivateProfileIntA("HANDSHAKE", "LastActiveTime", 0, f))));
    r.values.push_back(std::to_string(static_cast<int>(GetPrivateProfileIntA("HANDSHAKE", "LastFaiLedTime", 0, f))));
    return r;
}

class Cache : public ::testing::Test {
protected:
    void SetUp() override { DeleteFileA(kPath.c_str()); }
    void TearDown() override { DeleteFileA(kPath.c_str()); }
};

TEST_F(Cache, OddFilesReadAsThePlatformReadsThem) {
    const std::string longValue(5000, 'v');
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"empty", ""},
        {"no final line break", "[Network]\r\nLogServerAddr=a.example\r\nLogServerPort=514"},
        {"LF only", "[Network]\nLogServerAddr=lf\nLogServerPort=515\n[HANDSHAKE]\nLastActiveTime=3\n"},
        {"lone CR", "[Network]\rLogServerAddr=cr\rLogServerPort=516\r"},
        {"duplicate keys",
         "[Network]\r\nLogServerPort=1\r\nLogServerPort=2\r\nLogServerAddr=first\r\nlogserveraddr=second\r\n"},
        {"duplicate sections",
         "[Network]\r\nLogServerAddr=x\r\n[HANDSHAKE]\r\nLastActiveTime=5\r\n[network]\r\nLogServerPort=77\r\n"
         "LogServerAddr=y\r\n[handshake]\r\nLastFaiLedTime=6\r\n"},
        {"letter case",
         "[NETWORK]\r\nlogserveraddr=lower\r\nPROBERDOWNLOADPORT=12\r\n[handshake]\r\nlastfailedtime=9\r\n"},
        {"blanks",
         "  [Network]  \r\n  LogServerAddr   =   spaced out value   \r\n\tLogServerPort\t=\t 514 \r\n"
         "ProberDownLoadHost =\t\r\n\t\r\n   \r\n"},
        {"quotes",
         "[Network]\r\nLogServerAddr=\"quoted value\"\r\nProberDownLoadHost='single'\r\n"
         "LogServerPort=\"  81\"\r\nProberDownLoadPort=\"\"\r\n"},
        {"odd quotes",
         "[Network]\r\nLogServerAddr=\"unbalanced\r\nProberDownLoadHost=\"a\"b\"\r\nLogServerPort=\"\r\n"
         "ProberDownLoadPort='7\"\r\n"},
        {"quotes around blanks", "[Network]\r\nLogServerAddr=\" \t x \t \"\r\nProberDownLoadHost=\"'\"\r\n"},
        {"comments",
         "; agent settings\r\n[Network]\r\n;LogServerAddr=commented\r\nLogServerAddr=real ; not a comment\r\n"
         "# LogServerPort=1\r\nLogServerPort=2 ; two\r\n"},
        {"keys before any section", "LogServerAddr=none\r\nLogServerPort=3\r\n[Network]\r\nProberDownLoadHost=h\r\n"},
        {"odd section lines",
         "[Network\r\nLogServerAddr=no header\r\n[ Network ]\r\nLogServerPort=8\r\n"
         "[Network] x ]\r\nLogServerPort=9\r\n[]\r\nLogServerAddr=empty\r\n[Network]\r\nLogServerPort=10\r\n"},
        {"keys without a value",
         "[Network]\r\nLogServerAddr\r\nLogServerAddr=second\r\nLogServerPort=\r\n=\r\n==x\r\n"
         "ProberDownLoadHost=a=b=c\r\n"},
        {"numbers",
         "[Network]\r\nLogServerPort=0x1F\r\nProberDownLoadPort=-0x10\r\n[HANDSHAKE]\r\n"
         "LastActiveTime=+42abc\r\nLastFaiLedTime=4294967297\r\n"},
        {"more numbers",
         "[Network]\r\nLogServerPort=0b101\r\nProberDownLoadPort=0o17\r\n[HANDSHAKE]\r\n"
         "LastActiveTime=- 7\r\nLastFaiLedTime=0X10\r\n"},
        {"numbers past 29 characters",
         "[Network]\r\nLogServerPort=000000000000000000000000000000123\r\n"
         "ProberDownLoadPort=\"0000000000000000000000000009\"\r\n[HANDSHAKE]\r\n"
         "LastActiveTime=99999999999\r\nLastFaiLedTime=-2147483648\r\n"},
        {"a very long line", "[Network]\r\nLogServerAddr=" + longValue + "\r\nLogServerPort=5\r\n"},
        {"a zero byte", std::string("[Network]\r\nLogServerAddr=ab\0cd\r\nLogServerPort=6\r\n", 37)},
        {"bytes above ASCII",
         "[Network]\r\nLogServerAddr=\xA0na\xEFve\xA0\r\nProberDownLoadHost=\xC4\xE3\xBA\xC3\r\n"
         "LogServerPort=\xA0"
         "7\r\n"},
        {"byte-order mark", "\xEF\xBB\xBF[Network]\r\nLogServerAddr=bom\r\nLogServerPort=11\r\n"},
        {"control characters",
         "[Network]\r\nLogServerAddr=\x1A"
         "ctl\x0B\r\nLogServerPort=\x0C"
         "12\r\n"},
    };
    int age = 3600;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        Rewrite(f.text);
        // Old enough for the copy to be trusted, and a time of its own so
        // that the platform's own cache reads it anew.
        SetWriteTime(kPath, SecondsAgo(age--));
        const Reading platform = ThroughPlatform();
        EXPECT_EQ(ThroughLibrary(), platform) << "read from the file";
        EXPECT_EQ(ThroughLibrary(), platform) << "answered from memory";
    }
}

TEST_F(Cache, NoFileReadsTheDefaultsAndAFileThatAppearsIsSeen) {
    const Reading none = ThroughLibrary();
    EXPECT_EQ(none, ThroughPlatform());
    EXPECT_FALSE(FileExists(kPath));
    Rewrite("[Network]\r\nLogServerPort=600\r\n");
    EXPECT_EQ(tavixconfig::GetLogServerPort(), 600);
    DeleteFileA(kPath.c_str());
    EXPECT_EQ(tavixconfig::GetLogServerPort(), 10088);
}

// A file another program holds sharing nothing (or, on Windows, one it
// keeps an oplock on, which the library's read does not wait for) reads as
// the platform reads it then: the defaults; once let go, the values.
TEST_F(Cache, AHeldFileReadsAsThePlatformReadsItAndIsSeenOnceLetGo) {
    Rewrite("[Network]\r\nLogServerAddr=10.0.0.9\r\nLogServerPort=600\r\n");
    EXPECT_EQ(tavixconfig::GetLogServerPort(), 600);
    Rewrite("[Network]\r\nLogServerAddr=10.0.0.8\r\nLogServerPort=700\r\n[NetWork]\r\n");
    {
        tavix::UniqueHandle hold(CreateFileA(kPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(hold);
        EXPECT_EQ(ThroughLibrary(), ThroughPlatform());
        EXPECT_EQ(tavixconfig::GetLogServerPort(), 10088);
    }
    EXPECT_EQ(tavixconfig::GetLogServerPort(), 700);
    EXPECT_EQ(ThroughLibrary(), ThroughPlatform());
}

// Changes by others, each after the memory copy was made from an old file.
TEST_F(Cache, ChangesByOthersAreSeenAtTheNextCall) {
    const char kOld[] = "[Network]\r\nLogServerPort=1111\r\n";
    const char kNew[] = "[Network]\r\nLogServerPort=2222\r\n";  // the same size
    const std::string other = JoinPath(ThisProgramDirectory(), "other.ini");
    struct Change {
        const char* name;
        void (*apply)(const std::string& other, const FILETIME& oldTime);
    } changes[] = {
        {"the bare profile writer",
         [](const std::string&, const FILETIME&) {
             WritePrivateProfileStringA("Network", "LogServerPort", "2222", kPath.c_str());
         }},
        {"a same-size rewrite in place",
         [](const std::string&, const FILETIME&) { Rewrite("[Network]\r\nLogServerPort=2222\r\n"); }},
        {"a same-size rewrite in place that keeps a coarse time, within 2.1 s of it",
         [](const std::string&, const FILETIME&) {
             // A time in whole 10 ms, as FAT-like file systems keep it, a
             // second ahead: the copy stays untrusted for seconds.
             const FILETIME young = FromTicks((Ticks(SecondsAgo(0)) / 100000 + 100) * 100000);
             SetWriteTime(kPath, young);
             tavixconfig::GetLogServerPort();  // copy made from a young file
             Rewrite("[Network]\r\nLogServerPort=2222\r\n");
             SetWriteTime(kPath, young);
         }},
        {"a same-size rewrite in place that keeps a fine time, within 100 ms of it",
         [](const std::string&, const FILETIME&) {
             // A time with digits below 10 ms, as NTFS keeps it, a second
             // ahead.
             const FILETIME young = FromTicks((Ticks(SecondsAgo(0)) / 100000 + 100) * 100000 + 12345);
             SetWriteTime(kPath, young);
             tavixconfig::GetLogServerPort();
             Rewrite("[Network]\r\nLogServerPort=2222\r\n");
             SetWriteTime(kPath, young);
         }},
        {"another file of the same size renamed onto it",
         [](const std::string& other, const FILETIME&) {
             WriteFileText(other, "[Network]\r\nLogServerPort=2222\r\n");
             SetWriteTime(other, SecondsAgo(60));
             MoveFileExA(other.c_str(), kPath.c_str(), MOVEFILE_REPLACE_EXISTING);
         }},
        {"the library's own writer in this process",
         [](const std::string&, const FILETIME&) { tavixconfig::SetLogServerPort(2222); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        Rewrite(kOld);
        SetWriteTime(kPath, SecondsAgo(600));
        const FILETIME oldTime = WriteTime(kPath);
        ASSERT_EQ(tavixconfig::GetLogServerPort(), 1111);
        ASSERT_EQ(tavixconfig::GetLogServerPort(), 1111);
        c.apply(other, oldTime);
        EXPECT_EQ(ReadFileText(kPath), kNew);
        EXPECT_EQ(tavixconfig::GetLogServerPort(), 2222);
    }
}

// The one change no check of size and times can see: the same size written
// in place and the old time put back, on a file older than 2.1 s. The
// platform's own cache of the file misses it alike; the next change that
// moves the time or the size is seen.
TEST_F(Cache, ASameSizeRewriteThatRestoresAnOldTimeIsNotSeen) {
    Rewrite("[Network]\r\nLogServerPort=1111\r\n");
    SetWriteTime(kPath, SecondsAgo(600));
    const FILETIME oldTime = WriteTime(kPath);
    EXPECT_EQ(tavixconfig::GetLogServerPort(), 1111);
    Rewrite("[Network]\r\nLogServerPort=2222\r\n");
    SetWriteTime(kPath, oldTime);
    EXPECT_EQ(tavixconfig::GetLogServerPort(), 1111);
    SetWriteTime(kPath, SecondsAgo(300));
    EXPECT_EQ(tavixconfig::GetLogServerPort(), 2222);
}

// Getters on several threads share the copy while another thread writes
// through the library: every value read is one that was written, and none
// goes back.
TEST_F(Cache, ThreadsReadWhileAnotherWrites) {
    ASSERT_EQ(tavixconfig::SetLogServerPort(514), 1);
    SetWriteTime(kPath, SecondsAgo(600));
    volatile bool done = false;
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            long last = 0;
            while (!done) {
                const long now = tavixconfig::GetLastActiveTime();
                if (tavixconfig::GetLogServerPort() != 514 || now < last)
                    ++wrong[t];
                last = now;
            }
        });
    for (int n = 1; n <= 60; ++n)
        EXPECT_EQ(tavixconfig::SetLastActiveTime(n), 0);
    done = true;
    for (std::thread& t : readers)
        t.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_EQ(tavixconfig::GetLastActiveTime(), 60);
}

}  // namespace
