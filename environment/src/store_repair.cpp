#include "store_repair.h"

namespace tavix::environment {

bool StoreIsClean(const View& view) {
    if (view.CheckHeader() != HeaderCheck::kOk)
        return false;
    for (uint32_t i = 0; i < ENV_MAX_KEYS; ++i)
        if (IsDamage(view.Check(i)))
            return false;
    return true;
}

int RepairLocked(const View& view, HANDLE file, KeepAsideOnce& aside, bool damaged) {
    const HeaderCheck header = view.CheckHeader();
    if (header == HeaderCheck::kForeign)
        return ENV_FAILED;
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
