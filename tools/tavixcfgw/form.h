// What the window shows and writes, without the window: the settings a
// technician sets, grouped as a technician thinks of them, their values now,
// and the one write of every changed value, all or nothing.
#pragma once

#include "settings.h"
#include "write.h"

#include <string>
#include <vector>

namespace tavixcfgw {

struct Group {
    unsigned title;  // message number
    std::vector<const char*> names;
};

// The groups in the order the window shows them.
const std::vector<Group>& Groups();

// One field of the form.
struct Field {
    const tavixcfg::Setting* setting = nullptr;
    tavixcfg::Reading now;  // what a reader gets now
    std::wstring shown;     // the value as the field shows it
};

// Every field, group by group, read now (a store that is not there is
// not made: its values read as their defaults).
std::vector<Field> ReadFields();

// The value as a field shows it: a number in digits, a text as it is.
std::wstring FieldText(const tavixcfg::Setting& s, const tavixcfg::Reading& r);

// Under a field: its default, whether it is the default now, where it is kept.
std::string FieldNote(const Field& field);

// A typed value that passed its check and differs from what is there.
struct Change {
    const Field* field = nullptr;
    tavixcfg::Value value;
};

struct ApplyOutcome {
    bool ok = false;
    std::string report;  // UTF-8, for the technician: what was written, or what failed and was put back
};

// Writes every change in order. When one write fails, the ones before it
// get their earlier values back, so the agent sees either all of the
// changes or none of them; the report says which was put back.
ApplyOutcome ApplyAll(const std::vector<Change>& changes);

// A value as the report shows it.
std::string ReportValue(const tavixcfg::Setting& s, const std::string& ansiText, long number);

}  // namespace tavixcfgw
