#include "store_repair.h"

namespace tavix::environment {
namespace {

// Notes what entry i's check c costs: a named key's value, a nameless key,
// or nothing (a mended probe chain).
void NoteFinding(const View& view, uint32_t i, EntryCheck c, DamageNote& note) {
    const Entry* e = view.entry(i);
    switch (c) {
    case EntryCheck::kBadState:
    case EntryCheck::kBadValue:
        note.Add(ENV_DAMAGE_VALUE, e->key, e->key_len < ENV_MAX_KEY ? e->key_len : ENV_MAX_KEY);
        break;
    case EntryCheck::kBadKey:
    case EntryCheck::kVanished: note.Add(ENV_DAMAGE_KEY); break;
    case EntryCheck::kOrphan: note.Add(ENV_DAMAGE_MENDED); break;
    default: break;
    }
}

}  // namespace

bool StoreIsClean(const View& view) {
    if (view.CheckHeader() != HeaderCheck::kOk)
        return false;
    for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i)
        if (IsDamage(view.Check(i)))
            return false;
    return true;
}

int RepairLocked(const View& view, HANDLE file, KeepAsideOnce& aside, DamageNote& note, bool damaged) {
    const HeaderCheck header = view.CheckHeader();
    if (header == HeaderCheck::kForeign)
        return ENV_FAILED;
    // What is found is on disk before anything changes.
    if (header == HeaderCheck::kDamaged)
        note.Add(ENV_DAMAGE_HEADER);
    for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i) {
        const EntryCheck c = view.Check(i);
        // An older store's unfinished insert is cleared, not repaired.
        if (!(c == EntryCheck::kBadState && header == HeaderCheck::kUpgrade))
            NoteFinding(view, i, c, note);
    }
    note.Write();
    bool changed = false;
    if (header == HeaderCheck::kUpgrade) {
        view.ClearUnfinishedInserts();
        view.WriteHeader();
        changed = true;
    } else if (header == HeaderCheck::kDamaged) {
        aside.BeforeChange();
        view.WriteHeader();
        changed = damaged = true;
    }
    for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i) {
        // An orphan's gap is mended first; its value is then checked again.
        for (int pass = 0; pass < 3; ++pass) {
            const EntryCheck c = view.Check(i);
            if (!IsDamage(c))
                break;
            if (pass > 0) {
                NoteFinding(view, i, c, note);
                note.Write();
            }
            aside.BeforeChange();
            view.Fix(i, c);
            changed = damaged = true;
        }
    }
    if (changed && !(FlushViewOfFile(view.base(), kFileSize) && FlushFileBuffers(file)))
        return ENV_FAILED;
    return damaged ? ENV_REPAIRED : ENV_OK;
}

}  // namespace tavix::environment
