// The security this project gives the folders and files it makes, built in
// one place, and the checks it puts security found in place to. Nothing
// here opens a file by name: the callers create, apply and repair.
//
// Who may do what:
//   the environment store's folder (kFolder), and what inherits from it
//   (store.dat's kept-aside copies): LocalSystem and the Administrators
//   everything; every account reads and traverses. Owned by the
//   Administrators; nothing inherited from the folders above.
//   store.dat (kStore): LocalSystem and the Administrators only, as
//   store.lock: an account that may open a file may hold it open sharing
//   nothing, and the agent's processes must never be kept from it.
//   readers.dat, the copy of store.dat that other accounts read, and the
//   damage records (kReadable): LocalSystem and the Administrators
//   everything; every account reads.
//   store.lock (kLock): LocalSystem and the Administrators only; no other
//   account may open it at all, so none can take the writers' lock.
//   open.dat and open.lock (kOpenStore), the keys the administrator opened
//   to every account: LocalSystem and the Administrators everything; every
//   account reads and writes data and attributes, but may not delete the
//   files or change their security.
//   NetbarCfg.lck (kConfigLock), the writers' lock of NetbarCfg.ini: nobody
//   may read its data (so no reader can lock it), ahead of what it inherits
//   from NetbarCfg.ini's folder, which keeps it in step when a technician
//   changes who may write there; its maker may write it and read its
//   security. Owner: its maker.
//   NetbarCfg.ini itself gets no security of ours: a write keeps the list
//   the file had (see config_file.cpp and HasEntryOfItsOwn), unless that
//   list lets another account change the file (RightsGrantedToOthers): the
//   new file then takes what it inherits from its folder.
//
// Every descriptor is stated as an SDDL string: one line per object that
// reads as who may do what (and that the store's tests compare with what
// they find), instead of ACL-building code in which a missed flag changes
// the meaning.
#pragma once

#include "unique_resource.h"

namespace tavix {

// The objects above. kFolder, kStore, kReadable, kLock and kOpenStore are
// the environment store's.
enum class Guarded { kFolder, kStore, kReadable, kLock, kOpenStore, kConfigLock };

// What NetbarCfg.lck's maker may do with it (lock it through its data
// access, check its security), and what it denies everyone.
constexpr DWORD kConfigLockWriterAccess = FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kConfigLockDeniedRights = FILE_READ_DATA | FILE_EXECUTE;

// The SDDL text of what's descriptor. kConfigLock's names no account: the
// process's own user is added to it when the descriptor is built.
const char* SecuritySddl(Guarded what);

// what's descriptor, built once, to create an object with or to put on
// one. valid() is false when it could not be built.
class SecurityFor {
public:
    explicit SecurityFor(Guarded what);
    SecurityFor(const SecurityFor&) = delete;
    SecurityFor& operator=(const SecurityFor&) = delete;

    bool valid() const { return attributes_.lpSecurityDescriptor != nullptr; }
    SECURITY_ATTRIBUTES* attributes() { return valid() ? &attributes_ : nullptr; }
    PSECURITY_DESCRIPTOR descriptor() const { return descriptor_.get(); }
    PSID owner() const;
    PACL dacl() const;

private:
    UniqueLocalMemory descriptor_;
    SECURITY_ATTRIBUTES attributes_ = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// For the environment store's objects: true when no one but LocalSystem,
// the Administrators and `self` (may be null: the user of a process that is
// itself an administrator) owns the object or is granted more than reading
// it (for the lock file: more than its attributes; for the opened keys'
// files: more than reading and writing data). A missing DACL (everyone
// allowed everything) fails.
bool IsTrustworthy(PSECURITY_DESCRIPTOR sd, Guarded what, PSID self);

// For NetbarCfg.lck: true when the open lock file lets an account lock it
// that should not: a null list, or reading its data granted to anyone but
// LocalSystem and the Administrators while everyone is not denied it.
// False when the file system keeps no security.
bool IsConfigLockWeak(HANDLE lockFile);

// The user of this process.
class ProcessUser {
public:
    ProcessUser();
    PSID sid() const { return sid_; }

private:
    alignas(8) BYTE buffer_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    PSID sid_ = nullptr;
};

// The user of this process when it is itself an administrator (null
// otherwise): what it created is owned by it, and is as safe as the
// Administrators' own.
class SelfIfAdministrator {
public:
    SelfIfAdministrator();
    PSID get() const { return sid_; }

private:
    ProcessUser user_;
    PSID sid_ = nullptr;
};

// What changes a file: its data, its attributes (a read-only file refuses
// every write), extended attributes, deleting it, its security or owner.
constexpr DWORD kFileChangeRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER;
// What changes what a folder holds: adding files or folders, deleting
// what it holds, changing its security or owner.
constexpr DWORD kFolderChangeRights =
    FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER;

// For NetbarCfg.ini and its folder: LocalSystem, the Administrators,
// TrustedInstaller and self (may be null).
bool IsTrustedAccount(PSID sid, PSID self);

// For NetbarCfg.ini and its folder: which of rights the access list grants
// accounts IsTrustedAccount does not trust, less those an entry ahead of
// the grant denies everyone. A null list (everyone allowed everything)
// grants them all. grantee, when given, hears of each such grant.
using GranteeVisit = void (*)(PSID sid, DWORD rights, void* context);
DWORD RightsGrantedToOthers(ACL* acl, DWORD rights, PSID self, GranteeVisit grantee = nullptr, void* context = nullptr);

// For NetbarCfg.ini: true when a file's access list holds something the
// file does not inherit from its folder (an entry not inherited, or no list
// at all: everyone allowed everything), which a new file put in its place
// must be given too.
bool HasEntryOfItsOwn(ACL* acl);

}  // namespace tavix
