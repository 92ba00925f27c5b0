#include "object_security.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>

namespace tavix {
namespace {

// 0x1200a9: read data, attributes, extended attributes, permissions and
// traverse; synchronize.
const char kFolderSddl[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;WD)";
// store.dat is no other account's to open at all: an account that may open
// a file may also hold it open sharing nothing.
const char kStoreSddl[] = "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
const char kReadableSddl[] = "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;WD)";
const char kLockSddl[] = "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
// 0x12019f: read and write data, attributes and extended attributes; read
// permissions; synchronize. No delete, no change of permissions or owner.
const char kOpenStoreSddl[] = "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x12019f;;;WD)";
// Not protected ("D:" without "P"): the folder's inheritable entries follow
// this denial. The maker's entry, (A;;0x120082;;;<its SID>), is added when
// built; said explicitly for file systems that keep no inherited entries
// (Wine turns the list into Unix permissions).
const char kConfigLockSddl[] = "D:(D;;0x21;;;WD)";
const char kConfigLockMakerEntry[] = "(A;;0x120082;;;%s)";
static_assert(kConfigLockDeniedRights == 0x21, "kConfigLockSddl states the denied rights");
static_assert(kConfigLockWriterAccess == 0x120082, "kConfigLockMakerEntry states the maker's rights");

// The SID of this process's user as the lock file's maker entry; false
// when it cannot be told.
bool ProcessUserSddl(char* text, size_t size) {
    const ProcessUser user;
    UniqueLocalMemory sidText;
    if (!user.sid() || !ConvertSidToStringSidA(user.sid(), reinterpret_cast<char**>(sidText.put())))
        return false;
    const int n = std::snprintf(text, size, kConfigLockMakerEntry, static_cast<const char*>(sidText.get()));
    return n > 0 && static_cast<size_t>(n) < size;
}

// What an untrusted account may hold on a store object without being able
// to change or block anything.
DWORD HarmlessRights(Guarded what) {
    const DWORD read = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE | GENERIC_READ | GENERIC_EXECUTE;
    if (what == Guarded::kOpenStore)
        return read | FILE_GENERIC_WRITE | GENERIC_WRITE;
    return what == Guarded::kLock ? (READ_CONTROL | SYNCHRONIZE | FILE_READ_ATTRIBUTES) : read;
}

bool IsSystemOrAdministrators(PSID sid) {
    return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// NT SERVICE\\TrustedInstaller, which owns what Windows installs:
// S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464.
bool IsTrustedInstaller(PSID sid) {
    struct {
        BYTE revision, count, authority[6];
        DWORD sub[6];
    } installer = {
        SID_REVISION, 6, {0, 0, 0, 0, 0, 5}, {80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464}};
    return sid && IsValidSid(sid) && EqualSid(sid, &installer);
}

bool IsTrustee(PSID sid, PSID self) {
    if (!sid || !IsValidSid(sid))
        return false;
    return IsSystemOrAdministrators(sid) || (self && IsValidSid(self) && EqualSid(sid, self));
}

DWORD MapFileRights(DWORD mask) {
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    MapGenericMask(&mask, &mapping);
    return mask;
}

// The one walk over an access list: visit(header) for each entry in
// order, until visit returns false. False when the list or an entry cannot
// be read, or visit stopped the walk.
template <typename Visit>
bool ForEachAce(ACL* acl, Visit visit) {
    ACL_SIZE_INFORMATION info = {};
    if (!acl || !GetAclInformation(acl, &info, sizeof info, AclSizeInformation))
        return false;
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(acl, i, &entry) || !visit(static_cast<ACE_HEADER*>(entry)))
            return false;
    }
    return true;
}

// The allow and deny entries of an access list that apply to the object
// itself, as (allow, rights, sid); others are skipped.
template <typename Visit>
void ForEachEntry(ACL* acl, Visit visit) {
    ForEachAce(acl, [&](ACE_HEADER* header) {
        if (header->AceFlags & INHERIT_ONLY_ACE)
            return true;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            ACCESS_ALLOWED_ACE* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
            visit(true, MapFileRights(ace->Mask), static_cast<PSID>(&ace->SidStart));
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            ACCESS_DENIED_ACE* ace = reinterpret_cast<ACCESS_DENIED_ACE*>(header);
            visit(false, MapFileRights(ace->Mask), static_cast<PSID>(&ace->SidStart));
        }
        return true;
    });
}

}  // namespace

ProcessUser::ProcessUser() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return;
    UniqueHandle token(raw);
    DWORD got = 0;
    if (GetTokenInformation(token.get(), TokenUser, buffer_, sizeof buffer_, &got))
        sid_ = reinterpret_cast<TOKEN_USER*>(buffer_)->User.Sid;
}

SelfIfAdministrator::SelfIfAdministrator() {
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof admins;
    BOOL member = FALSE;
    if (user_.sid() && CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size) &&
        CheckTokenMembership(nullptr, admins, &member) && member)
        sid_ = user_.sid();
}

const char* SecuritySddl(Guarded what) {
    switch (what) {
    case Guarded::kFolder: return kFolderSddl;
    case Guarded::kStore: return kStoreSddl;
    case Guarded::kReadable: return kReadableSddl;
    case Guarded::kLock: return kLockSddl;
    case Guarded::kOpenStore: return kOpenStoreSddl;
    case Guarded::kConfigLock: return kConfigLockSddl;
    }
    return kLockSddl;
}

SecurityFor::SecurityFor(Guarded what) {
    char maker[128] = "";
    if (what == Guarded::kConfigLock && !ProcessUserSddl(maker, sizeof maker))
        maker[0] = 0;
    char sddl[256];
    const int n = std::snprintf(sddl, sizeof sddl, "%s%s", SecuritySddl(what), maker);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof sddl)
        return;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, descriptor_.put(), nullptr))
        attributes_.lpSecurityDescriptor = descriptor_.get();
}

PSID SecurityFor::owner() const {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!valid() || !GetSecurityDescriptorOwner(descriptor_.get(), &owner, &defaulted))
        return nullptr;
    return owner;
}

PACL SecurityFor::dacl() const {
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    if (!valid() || !GetSecurityDescriptorDacl(descriptor_.get(), &present, &dacl, &defaulted))
        return nullptr;
    return dacl;
}

bool IsTrustworthy(PSECURITY_DESCRIPTOR sd, Guarded what, PSID self) {
    if (!sd || !IsValidSecurityDescriptor(sd))
        return false;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !IsTrustee(owner, self))
        return false;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl)
        return false;
    return ForEachAce(dacl, [&](ACE_HEADER* head) {
        if (head->AceType == ACCESS_DENIED_ACE_TYPE)
            return true;  // takes rights away only
        if (head->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return false;  // kinds we do not judge
        ACCESS_ALLOWED_ACE* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(head);
        return IsTrustee(static_cast<PSID>(&ace->SidStart), self) || !(ace->Mask & ~HarmlessRights(what));
    });
}

bool IsConfigLockWeak(HANDLE lockFile) {
    ACL* fileAcl = nullptr;
    UniqueLocalMemory fileDescriptor;
    if (GetSecurityInfo(lockFile, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &fileAcl, nullptr,
                        reinterpret_cast<PSECURITY_DESCRIPTOR*>(fileDescriptor.put())) != ERROR_SUCCESS)
        return false;  // cannot tell; a file system without security
    if (fileAcl == nullptr)
        return true;
    bool denied = false, granted = false;
    ForEachEntry(fileAcl, [&](bool allow, DWORD rights, PSID sid) {
        if (!(rights & kConfigLockDeniedRights))
            return;
        if (!allow && IsWellKnownSid(sid, WinWorldSid) && (rights & kConfigLockDeniedRights) == kConfigLockDeniedRights)
            denied = true;
        if (allow && !IsSystemOrAdministrators(sid))
            granted = true;
    });
    return granted && !denied;
}

bool IsTrustedAccount(PSID sid, PSID self) { return IsTrustee(sid, self) || IsTrustedInstaller(sid); }

DWORD RightsGrantedToOthers(ACL* acl, DWORD rights, PSID self, GranteeVisit grantee, void* context) {
    if (!acl)
        return rights;
    DWORD denied = 0, granted = 0;
    ForEachEntry(acl, [&](bool allow, DWORD entryRights, PSID sid) {
        if (!allow) {
            if (IsWellKnownSid(sid, WinWorldSid))
                denied |= entryRights;
            return;
        }
        const DWORD counted = entryRights & ~denied & rights;
        if (!counted || IsTrustedAccount(sid, self))
            return;
        granted |= counted;
        if (grantee)
            grantee(sid, counted, context);
    });
    return granted;
}

bool HasEntryOfItsOwn(ACL* acl) {
    if (!acl)
        return true;
    bool own = false;
    ForEachAce(acl, [&](ACE_HEADER* header) {
        own = !(header->AceFlags & INHERITED_ACE);
        return !own;
    });
    return own;
}

}  // namespace tavix
