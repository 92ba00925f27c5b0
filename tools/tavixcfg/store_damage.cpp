#include "store_damage.h"

#include "cli.h"
#include "messages/messages.h"
#include "settings.h"
#include "text.h"
#include "where.h"
#include "writer_lock.h"

#include <windows.h>

#include <cstring>

namespace tavixcfg {
namespace {

// The setting kept under key, if any, so a person sees its NAME.
std::string KeyShown(const std::string& key) {
    for (int i = 0; i < kSettingCount; ++i)
        if (kSettings[i].store == Store::EnvStore && key == kSettings[i].key)
            return std::string(kSettings[i].name) + " (" + key + ")";
    return key;
}

struct DamageKind {
    unsigned kind;
    unsigned message;
};
constexpr DamageKind kKinds[] = {
    {ENV_DAMAGE_SIZE, MSG_DAMAGE_SIZE},
    {ENV_DAMAGE_HEADER, MSG_DAMAGE_HEADER},
    {ENV_DAMAGE_MENDED, MSG_DAMAGE_MENDED},
};

// Sets one record aside under its file's writers' lock, so no repair
// appends to it meanwhile. 0, or the error.
DWORD SetRecordAside(const std::string& folder, const char* stem) {
    const std::string record = folder + "\\" + stem + ".damage";
    if (GetFileAttributesA(record.c_str()) == INVALID_FILE_ATTRIBUTES)
        return 0;
    tavix::UniqueHandle lockFile(CreateFileA((folder + "\\" + stem + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!lockFile)
        return GetLastError();
    volatile LONG threads = 0;
    tavix::environment::WriterLock lock(&threads, lockFile.get());
    if (lock.Acquire(ENV_LOCK_TIMEOUT_MS) != WAIT_OBJECT_0)
        return ERROR_LOCK_VIOLATION;
    if (!MoveFileExA(record.c_str(), (record + "-acknowledged").c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return GetLastError();
    return 0;
}

}  // namespace

bool HasUnacknowledgedDamage(const EnvInspection& report) { return report.damage != 0; }

std::string KeyList(const char* list) {
    std::string out;
    for (const char* at = list; *at;) {
        const char* end = std::strchr(at, '\n');
        if (!end)
            break;
        out += (out.empty() ? "" : ", ") + AnsiToUtf8(KeyShown(std::string(at, end)));
        at = end + 1;
    }
    return out;
}

std::vector<std::string> DamageLines(const EnvInspection& report) {
    std::vector<std::string> lines;
    if (!HasUnacknowledgedDamage(report))
        return lines;
    const std::string when = report.damage_time ? LocalDateTime(report.damage_time) : "?";
    const std::string lost = KeyList(report.lost_keys);
    if (!lost.empty())
        lines.push_back(Text(MSG_DAMAGE_LOST_KEYS, {when, lost}));
    if (report.keys_unnamed)
        lines.push_back(Text(MSG_DAMAGE_UNNAMED, {when, std::to_string(report.keys_unnamed)}));
    for (const DamageKind& k : kKinds)
        if (report.damage & k.kind)
            lines.push_back(Text(k.message, {when}));
    if (report.damage & ENV_DAMAGE_MORE)
        lines.push_back(Text(MSG_DAMAGE_MORE));
    return lines;
}

std::string DamageSummary(const EnvInspection& report) {
    std::string out;
    for (const std::string& line : DamageLines(report))
        out += "  " + line + "\n";
    return out;
}

int RefuseExportAfterLoss() {
    EnvInspection report = {};
    if (!InspectStore(&report) || !HasUnacknowledgedDamage(report))
        return 0;
    const std::string lost = KeyList(report.lost_keys);
    SayErr("tavixcfg: " + (lost.empty() ? Text(MSG_EXPORT_REFUSED_UNNAMED) : Text(MSG_EXPORT_REFUSED, {lost})) + "\n" +
           DamageSummary(report));
    return kFailed;
}

int AcknowledgeDamage(const std::vector<std::string>& args) {
    if (!args.empty()) {
        return Fail(kBadInput, Text(MSG_STORE_NOTHING_MORE, {"acknowledge"}));
    }
    EnvInspection report = {};
    if (!InspectStore(&report) || !report.folder[0]) {
        return Fail(kFailed, Text(MSG_STORE_UNUSABLE));
    }
    if (!HasUnacknowledgedDamage(report)) {
        Say(Text(MSG_ACK_NOTHING) + "\n");
        return kOk;
    }
    Say(Text(MSG_ACK_FOUND) + "\n" + DamageSummary(report));
    for (const char* stem : {"store", "open"}) {
        const DWORD error = SetRecordAside(report.folder, stem);
        if (error == ERROR_LOCK_VIOLATION) {
            return Fail(kFailed, Text(MSG_ACK_BUSY));
        }
        if (error) {
            return Fail(kFailed, Text(MSG_ACK_REFUSED, {std::to_string(error)}));
        }
    }
    Say(Text(MSG_ACK_DONE) + "\n");
    return kOk;
}

}  // namespace tavixcfg
