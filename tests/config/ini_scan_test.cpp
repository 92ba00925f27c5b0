// The INI scanner that the getters' copy in memory and tavixcfg's doctor
// both read NetbarCfg.ini with: what it calls a section, an entry and a
// line number. (That the copy in memory then answers as the platform's
// reader does is the cache test's to show.)
#include <gtest/gtest.h>

#include "ini_scan.h"

#include <string>
#include <vector>

namespace {

// Each line found, as "<number> [section]", "<number> key=value" or
// "<number> key" (an entry without '=').
std::vector<std::string> Scan(const std::string& text) {
    std::vector<std::string> found;
    tavix::IniScanner scanner(text.data(), static_cast<std::uint32_t>(text.size()));
    tavix::IniLine line;
    while (scanner.Next(&line)) {
        const std::string name = text.substr(line.name.offset, line.name.length);
        std::string shown = std::to_string(line.number) + " ";
        if (line.kind == tavix::IniLine::Kind::kSection)
            shown += "[" + name + "]";
        else if (line.hasValue)
            shown += name + "=" + text.substr(line.value.offset, line.value.length);
        else
            shown += name;
        found.push_back(shown);
    }
    return found;
}

using Lines = std::vector<std::string>;

TEST(IniScan, FindsSectionsEntriesAndLineNumbersAsThePlatformReads) {
    const struct {
        const char* name;
        std::string text;
        Lines expected;
    } cases[] = {
        {"empty", "", {}},
        {"CR LF", "[Network]\r\nLogServerPort=514\r\n", {"1 [Network]", "2 LogServerPort=514"}},
        {"LF only and no final break", "[a]\nk=v\nl=w", {"1 [a]", "2 k=v", "3 l=w"}},
        {"a lone CR ends a line", "[a]\rk=v\r\rl=w\r", {"1 [a]", "2 k=v", "4 l=w"}},
        {"blank lines are counted, not found", "\r\n  \r\n\t\r\n[a]\r\n\r\nk=v", {"4 [a]", "6 k=v"}},
        {"blanks around lines, keys and values",
         "  [ Net work ]  \r\n\tkey \t=\t a value \r\n",
         {"1 [Net work]", "2 key=a value"}},
        {"the last ']' closes a header",
         "[a]b]\r\n[Network] x ]\r\n[c] tail\r\n",
         {"1 [a]b]", "2 [Network] x]", "3 [c]"}},
        {"a '[' without a ']' after it is an entry", "[a\r\n[\r\n[b=1\r\n", {"1 [a", "2 [", "3 [b=1"}},
        {"an empty header", "[]\r\n[  ]\r\n", {"1 []", "2 []"}},
        {"entries before any section", "k=v\r\n[a]\r\n", {"1 k=v", "2 [a]"}},
        {"keys without a value",
         "[a]\r\nbare\r\nempty=\r\n=\r\n==x\r\nk=a=b\r\n",
         {"1 [a]", "2 bare", "3 empty=", "4 =", "5 ==x", "6 k=a=b"}},
        {"no comments",
         "; note\r\n[a]\r\n;k=v\r\nk=v ; not a comment\r\n",
         {"1 ; note", "2 [a]", "3 ;k=v", "4 k=v ; not a comment"}},
        {"a zero byte is text", std::string("[a]\r\nk=x\0y\r\n", 12), {"1 [a]", std::string("2 k=x\0y", 7)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Scan(c.text), c.expected);
        EXPECT_GE(tavix::IniLineBound(c.text.data(), static_cast<std::uint32_t>(c.text.size())), c.expected.size());
    }
}

}  // namespace
