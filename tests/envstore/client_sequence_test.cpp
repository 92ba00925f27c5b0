// The access sequence every store access follows: one open, the reads or
// writes with their retries, one close - seen from the store's side.
#include "double_support.h"

#include "TavixConfigSet.h"

#include <windows.h>

#include <cstring>
#include <vector>

using namespace envstore_test;
using namespace tavixconfig;

namespace {

// Adds nothing to WithDouble; the tests read the store's record back through Calls, Sequences and
// OnlySequence.
class ClientSequence : public WithDouble {};

TEST_F(ClientSequence, AFailedOpenEndsTheAccessWithNoOtherCall) {
    // An open result of -1 is the only one that counts as a failure; see the next test for the
    // others.
    DoubleOpenResult(-1);
    char buffer[8] = {};
    EXPECT_EQ(GetCurrentUser(buffer, sizeof buffer), -1);
    EXPECT_EQ(SetCurrentUser("abc", 3), -1);
    // A failed open gives the integer getters their default, here 80, where the text getters and
    // setters give -1.
    EXPECT_EQ(GetCenterPort(), 80);
    EXPECT_EQ(SetCenterPort(9), -1);
    const std::vector<DoubleCallRecord> calls = Calls();
    // Four calls leave exactly four records, all opens: no read, write or close follows an open
    // that failed.
    ASSERT_EQ(calls.size(), 4u);
    for (const DoubleCallRecord& c : calls)
        EXPECT_EQ(c.operation, DOUBLE_OPEN);
}

TEST_F(ClientSequence, EveryOtherOpenResultCountsAsOpen) {
    // Sequences treats every open result other than -1 as success, so zero, positive and other
    // negative results must all lead to the read or write.
    for (int open : {0, 1, 7, -2, -100}) {
        SCOPED_TRACE(open);
        // The fixture resets only once per test, so each loop pass clears the record and the
        // stored value itself.
        DoubleReset();
        DoubleOpenResult(open);
        DoublePut("RealName.CurrentUser", "bob", 3);
        char buffer[8] = {};
        EXPECT_EQ(GetCurrentUser(buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, "bob");
        EXPECT_EQ(SetCenterPort(9), 0);
        // One sequence per call: the getter's single read, then the setter's single write, each
        // closed.
        const std::vector<Sequence> s = Sequences();
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].reads, 1);
        EXPECT_EQ(s[1].writes, 1);
    }
}

TEST_F(ClientSequence, ReadsAreTriedFourTimesInAll) {
    struct Case {
        const char* what;
        // results holds one entry per scripted read; reads is the expected number of attempts and
        // result the expected return.
        std::vector<int> results;  // of the scripted reads; a 0 delivers "bob"
        int reads;
        int result;
    } cases[] = {
        {"first read succeeds", {0}, 1, 0},
        {"second read succeeds", {2, 0}, 2, 0},
        {"fourth read succeeds", {-1, 3, 2, 0}, 4, 0},
        {"a missing key four times", {2, 2, 2, 2, 0}, 4, -1},
        {"positive results are failures", {1, 1, 1, 1, 0}, 4, -1},
        {"negative results are failures", {-1, -2, -3, -1, 0}, 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoubleReset();
        std::vector<DoubleReadStep> steps;
        // A 0 becomes a successful step delivering the three bytes of "bob"; any other result is a
        // step that delivers nothing.
        for (int r : c.results)
            steps.push_back(r == 0 ? Deliver(0, "bob", 3) : Step(r));
        ScriptReads(steps);
        char buffer[8] = {};
        // Whatever the failing results were, positive or negative, the getter folds them into -1.
        EXPECT_EQ(GetCurrentUser(buffer, sizeof buffer), c.result);
        const Sequence s = OnlySequence();
        EXPECT_EQ(s.reads, c.reads);
        EXPECT_EQ(s.writes, 0);
        EXPECT_EQ(s.key, "RealName.CurrentUser");
        // The buffer is checked only on success, since a failed read may leave it in any state.
        if (c.result == 0) {
            EXPECT_STREQ(buffer, "bob");
        }
    }
}

TEST_F(ClientSequence, EveryReadAttemptGetsTheCallersBufferAndCapacity) {
    ScriptReads({Step(2), Step(2), Step(2), Step(2)});
    char buffer[12];
    // The buffer is 12 bytes but only 10 are offered, so a retry that used the array's size would
    // show up as length 12.
    std::memset(buffer, 0x5a, sizeof buffer);
    EXPECT_EQ(GetUnitIdentity(buffer, 10), -1);
    const Sequence s = OnlySequence();
    ASSERT_EQ(s.reads, 4);
    // Each of the four attempts must get the same pointer and the capacity of 10, whatever the
    // earlier attempts answered.
    for (const DoubleCallRecord& r : s.operations) {
        EXPECT_EQ(r.buffer, buffer);
        EXPECT_EQ(r.length, 10u);
    }
}

// A write is tried again only when it returns less than -1, at most three times in all, and the
// last result is returned as it stands.
TEST_F(ClientSequence, WritesAreTriedAgainOnlyBelowMinusOne) {
    struct Case {
        const char* what;
        std::vector<int> results;  // of the scripted writes
        int writes;
        int result;
    } cases[] = {
        {"busy every time", {-2, -2, -2, 0}, 3, -2},
        {"busy, then a final failure", {-2, -1}, 2, -1},
        {"a transient failure, then stored", {-7, 0}, 2, 0},
        {"busy twice, then a positive result", {-3, -2, 5}, 3, 5},
        {"stored at once", {0}, 1, 0},
        {"a final failure at once", {-1, 0}, 1, -1},
        {"a positive result at once", {4, 0}, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoubleReset();
        ScriptWrites(c.results);
        const char text[] = "abc";
        EXPECT_EQ(SetCurrentUser(text, 3), c.result);
        const Sequence s = OnlySequence();
        EXPECT_EQ(s.writes, c.writes);
        EXPECT_EQ(s.reads, 0);
        EXPECT_EQ(s.key, "RealName.CurrentUser");
        // Every attempt hands the store the caller's own array and length 3, so the text is passed
        // by pointer, not rebuilt.
        for (const DoubleCallRecord& w : s.operations) {
            EXPECT_EQ(w.buffer, text);
            EXPECT_EQ(w.length, 3u);
        }
    }
}

// The library keeps nothing between calls: two reads of the same key are two separate
// open-read-close sequences.
TEST_F(ClientSequence, EachCallIsASequenceOfItsOwn) {
    Put32("Network.CenterPort", 514);
    EXPECT_EQ(GetCenterPort(), 514);
    EXPECT_EQ(GetCenterPort(), 514);
    // With no writes scripted, the scripted store accepts the write and the setter returns 0.
    EXPECT_EQ(SetCenterUdpPort(7), 0);
    const std::vector<Sequence> s = Sequences();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].key, "Network.CenterPort");
    EXPECT_EQ(s[1].key, "Network.CenterPort");
    EXPECT_EQ(s[2].key, "Network.CenterUDPPort");
}

// The store may leave anything in the length word; the library never looks
// at it, and each attempt again offers only the caller's capacity.
TEST_F(ClientSequence, TheLengthWordTheStoreLeavesChangesNothing) {
    const std::int32_t port = 514;
    // The first step reports a missing key and leaves 4096 in the length word; the second attempt
    // is still offered only the 4 bytes of the port.
    ScriptReads({DoubleReadStep{2, nullptr, 0, 1, 4096}, DoubleReadStep{0, &port, 4, 1, 0}});
    EXPECT_EQ(GetCenterPort(), 514);
    Sequence s = OnlySequence();
    ASSERT_EQ(s.reads, 2);
    EXPECT_EQ(s.operations[1].length, 4u);

    DoubleReset();
    // The read delivers five bytes but leaves 1 in the length word; the library neither cuts the
    // text to one byte nor adds a terminator.
    ScriptReads({DoubleReadStep{0, "carol", 5, 1, 1}});
    char buffer[8];
    std::memset(buffer, 0xcc, sizeof buffer);
    EXPECT_EQ(GetCurrentUser(buffer, sizeof buffer), 0);
    // The sixth byte keeps its 0xcc fill, so exactly the delivered bytes reached the buffer.
    EXPECT_EQ(std::string(buffer, 6), std::string("carol\xcc"));

    DoubleReset();
    // A successful read that delivers nothing and leaves 99 in the length word still yields -1.
    ScriptReads({DoubleReadStep{0, nullptr, 0, 1, 99}});
    EXPECT_EQ(GetCenterTimeSync(), -1);
}

// A value longer than the buffer: the store says so and names the length it
// needs; the retries must not hand that length back as the capacity.
TEST_F(ClientSequence, ATooLongValueIsNeverReadPastTheCallersSize) {
    // Eight bytes are stored, but the caller offers a capacity of only 4.
    DoublePut("RealName.CurrentUser", "abcdefgh", 8);
    char buffer[12];
    std::memset(buffer, 0xcc, sizeof buffer);
    EXPECT_EQ(GetCurrentUser(buffer, 4), -1);
    const Sequence s = OnlySequence();
    ASSERT_EQ(s.reads, 4);
    for (const DoubleCallRecord& r : s.operations) {
        EXPECT_EQ(r.length, 4u);
        // Every attempt answers 3 and is offered 4 bytes, never the 8 the value needs.
        EXPECT_EQ(r.result, 3);
    }
    // All twelve bytes keep their fill, including the four within the capacity, because a read
    // that answers 3 delivers nothing.
    for (char c : buffer)
        EXPECT_EQ(static_cast<unsigned char>(c), 0xcc);
}

// The results stay folded; the reason of the outcome is the thread's last
// error once the call returns.
TEST_F(ClientSequence, TheReasonOfEachOutcomeIsTheLastError) {
    // reads and writes list the scripted results; reason is the last error expected after the
    // call.
    struct Case {
        const char* what;
        int open;
        std::vector<int> reads;   // scripted; 0 delivers "bob"
        std::vector<int> writes;  // scripted; empty: the call is a getter
        DWORD reason;
    } cases[] = {
        {"store cannot be opened", -1, {}, {}, ERROR_OPEN_FAILED},
        {"read", 0, {0}, {}, ERROR_SUCCESS},
        {"no value", 0, {2, 2, 2, 2}, {}, ERROR_NOT_FOUND},
        {"value too long", 0, {3, 3, 3, 3}, {}, ERROR_INSUFFICIENT_BUFFER},
        {"damaged value", 0, {2, 2, 2, 4}, {}, ERROR_FILE_CORRUPT},
        {"value kept changing", 0, {-2, -2, -2, -2}, {}, ERROR_BUSY},
        {"stored", 0, {}, {0}, ERROR_SUCCESS},
        {"lock busy every time", 0, {}, {-2, -2, -2}, ERROR_BUSY},
        {"could not flush", 0, {}, {-3, -3, -3}, ERROR_WRITE_FAULT},
        {"refused", 0, {}, {-1}, ERROR_GEN_FAILURE},
        {"store cannot be opened for a write", -1, {}, {0}, ERROR_OPEN_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoubleReset();
        DoubleOpenResult(c.open);
        char buffer[8] = {};
        // A last error that no outcome sets is planted first, so a call that left the last error
        // alone fails the check.
        SetLastError(0xdead);
        if (c.writes.empty()) {
            std::vector<DoubleReadStep> steps;
            for (int r : c.reads)
                steps.push_back(r == 0 ? Deliver(0, "bob", 3) : Step(r));
            ScriptReads(steps);
            // The return value is ignored here; only the thread's last error is compared.
            GetCurrentUser(buffer, sizeof buffer);
        } else {
            ScriptWrites(c.writes);
            SetCurrentUser("abc", 3);
        }
        EXPECT_EQ(GetLastError(), c.reason);
    }
}

}  // namespace
