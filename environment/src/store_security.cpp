#include "store_security.h"

namespace envstore {
namespace {

// 0x1200a9: read data, attributes, extended attributes, permissions and
// traverse; synchronize.
const char kFolderSddl[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;WD)";
const char kStoreSddl[] = "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;WD)";
const char kLockSddl[] = "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
// 0x12019f: read and write data, attributes and extended attributes; read
// permissions; synchronize. No delete, no change of permissions or owner.
const char kOpenStoreSddl[] = "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x12019f;;;WD)";

// What an untrusted account may hold without being able to change or block
// anything.
DWORD HarmlessRights(Guarded what) {
  const DWORD read = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE | GENERIC_READ | GENERIC_EXECUTE;
  if (what == Guarded::kOpenStore) return read | FILE_GENERIC_WRITE | GENERIC_WRITE;
  return what == Guarded::kLock ? (READ_CONTROL | SYNCHRONIZE | FILE_READ_ATTRIBUTES) : read;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

bool IsTrustee(PSID sid, PSID self) {
  if (!sid || !IsValidSid(sid)) return false;
  return IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid) ||
         (self && IsValidSid(self) && EqualSid(sid, self));
}

}  // namespace

const char* SecuritySddl(Guarded what) {
  switch (what) {
    case Guarded::kFolder: return kFolderSddl;
    case Guarded::kStore: return kStoreSddl;
    case Guarded::kLock: return kLockSddl;
    case Guarded::kOpenStore: return kOpenStoreSddl;
  }
  return kLockSddl;
}

bool IsTrustworthy(PSECURITY_DESCRIPTOR sd, Guarded what, PSID self) {
  if (!sd || !IsValidSecurityDescriptor(sd)) return false;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !IsTrustee(owner, self)) return false;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl) return false;
  ACL_SIZE_INFORMATION info;
  if (!GetAclInformation(dacl, &info, sizeof info, AclSizeInformation)) return false;
  for (DWORD i = 0; i < info.AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) return false;
    const ACE_HEADER* head = static_cast<const ACE_HEADER*>(raw);
    if (head->AceType == ACCESS_DENIED_ACE_TYPE) continue;  // takes rights away only
    if (head->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;  // kinds we do not judge
    ACCESS_ALLOWED_ACE* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    PSID sid = &ace->SidStart;
    if (IsTrustee(sid, self)) continue;
    if (ace->Mask & ~HarmlessRights(what)) return false;
  }
  return true;
}

}  // namespace envstore
