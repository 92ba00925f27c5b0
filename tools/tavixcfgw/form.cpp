/*
 * Builds the form's data from tavixcfg's settings table and readers, and writes it back. Groups
 * gives a fixed list of setting names under each title; ReadFields walks them in that order, skips
 * names FindSetting does not know or Settable rejects, and reads each through a Reader at the
 * found location. FieldText and FieldNote turn a reading into a field's text and the note under
 * it. ApplyAll writes a list of changes in order and, at the first failure, writes the earlier
 * readings back in reverse, reporting which names went back and which did not.
 */
#include "form.h"

#include "messages.h"
#include "reader.h"
#include "text.h"
#include "value_check.h"
#include "where.h"

#include <windows.h>

namespace tavixcfgw {

using namespace tavixcfg;

namespace {

// Turns a reading back into a writable value, the number as a long for number settings and the
// text otherwise, so ApplyAll can restore what a setting held when the form was read.
Value ValueOf(const Setting& s, const Reading& r) {
    Value v;
    if (s.writeNumber)
        v.number = static_cast<long>(r.number);
    else
        v.text = r.text;
    return v;
}

}  // namespace

// Built once, on the first call, and kept for the life of the process; ReadFields and the window
// both walk it in this order.
const std::vector<Group>& Groups() {
    static const std::vector<Group> groups = {
        {MSGW_GROUP_CENTRE, {"CenterAddr", "CenterPort", "CenterUdpPort", "HandshakeInterval"}},
        {MSGW_GROUP_VENUE, {"UnitIdentity", "UnitRegistCode", "RserviceFunctionFlag"}},
        {MSGW_GROUP_SCREEN, {"SnapScreenFrequency", "DuplicateAlarmSwitch", "DuplicateAlarmTime"}},
        {MSGW_GROUP_SERVERS,
         {"LogServerAddr", "LogServerPort", "ProberDownLoadHost", "ProberDownLoadPort", "DownFileServerPort"}},
        {MSGW_GROUP_PC, {"CommuAddrStr"}},
    };
    return groups;
}

std::vector<Field> ReadFields() {
    std::vector<Field> fields;
    const Reader reader(FindLocation());
    for (const Group& group : Groups())
        for (const char* name : group.names) {
            const Setting* s = FindSetting(name);
            // A name that is unknown or not settable is dropped, so a group can yield fewer fields
            // than it lists, or none.
            if (!s || !Settable(*s))
                continue;
            Field field;
            field.setting = s;
            field.now = reader.Read(*s);
            field.shown = FieldText(*s, field.now);
            fields.push_back(field);
        }
    return fields;
}

std::wstring FieldText(const Setting& s, const Reading& r) {
    if (s.writeNumber)
        return Utf8ToWide(std::to_string(r.number));
    return Utf8ToWide(AnsiToUtf8(r.text));
}

std::string FieldNote(const Field& field) {
    const Setting& s = *field.setting;
    const Fact& fact = *s.fact;
    // A number setting names its default in digits; a text setting's default is shown as the
    // empty-value message.
    const std::string byDefault =
        s.writeNumber ? Text(MSGW_DEFAULT_NUMBER, {std::to_string(DefaultOf(fact))}) : Text(MSGW_DEFAULT_EMPTY);
    const std::string now = Text(field.now.isDefault == IsDefault::Yes ? MSGW_IS_DEFAULT : MSGW_IS_SET);
    // Config-file settings show their section and key; any other store shows its key, or "-" when
    // the fact has none.
    const std::string kept = fact.store == tavix::settings::Store::ConfigFile
                                 ? Text(MSGW_KEPT_CONFIG, {fact.section, fact.key})
                                 : Text(MSGW_KEPT_STORE, {fact.key ? fact.key : "-"});
    return Text(MSGW_NOTE, {byDefault, now, kept});
}

std::string ReportValue(const Setting& s, const std::string& ansiText, long number) {
    if (s.writeNumber)
        return std::to_string(number);
    return ansiText.empty() ? Text(MSGW_EMPTY_VALUE) : "'" + AnsiToUtf8(Printable(ansiText)) + "'";
}

ApplyOutcome ApplyAll(const std::vector<Change>& changes) {
    ApplyOutcome outcome;
    size_t written = 0;
    WriteOutcome failed;
    // Stops at the first failed write: written is then that change's index and failed holds its
    // outcome, so the changes before it are exactly the ones to undo.
    for (; written < changes.size(); ++written) {
        failed = WriteValue(*changes[written].field->setting, changes[written].value);
        if (!failed.ok)
            break;
    }
    if (written == changes.size()) {
        outcome.ok = true;
        outcome.report = Text(MSGW_WRITTEN);
        for (const Change& c : changes) {
            const Setting& s = *c.field->setting;
            outcome.report +=
                "\r\n" + Text(MSGW_CHANGE_LINE, {s.name, ReportValue(s, c.field->now.text, c.field->now.number),
                                                 ReportValue(s, c.value.text, c.value.number)});
        }
        return outcome;
    }
    // All or nothing: what was written before the failure goes back.
    const Setting& bad = *changes[written].field->setting;
    outcome.report = WriteFailure(bad, failed, WriteTarget(bad, FindLocation()));
    std::string putBack, notPutBack;
    // `i-- > 0` walks from written - 1 down to 0: with written 3 it restores changes 2, 1, 0; with
    // written 0 it restores none and the report says none were put back.
    for (size_t i = written; i-- > 0;) {
        const Setting& s = *changes[i].field->setting;
        // Each restore writes the reading taken when the form was read, and its success sorts the
        // name into one of the two lists.
        std::string& list = WriteValue(s, ValueOf(s, changes[i].field->now)).ok ? putBack : notPutBack;
        list += (list.empty() ? "" : ", ") + std::string(s.name);
    }
    outcome.report += "\r\n" + Text(MSGW_PUT_BACK, {putBack.empty() ? Text(MSGW_NONE) : putBack});
    if (!notPutBack.empty())
        outcome.report += "\r\n" + Text(MSGW_NOT_PUT_BACK, {notPutBack});
    return outcome;
}

}  // namespace tavixcfgw
