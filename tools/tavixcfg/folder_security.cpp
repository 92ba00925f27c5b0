#include "folder_security.h"

#include "file_holders.h"
#include "messages/messages.h"
#include "object_security.h"
#include "text.h"
#include "unique_resource.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

namespace tavixcfg {
namespace {

std::string AccountName(PSID sid) {
    char name[256] = {}, domain[256] = {};
    DWORD nameSize = sizeof name, domainSize = sizeof domain;
    SID_NAME_USE use;
    if (LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use) && name[0])
        return AnsiToUtf8(domain[0] ? std::string(domain) + "\\" + name : std::string(name));
    tavix::UniqueLocalMemory text;
    if (ConvertSidToStringSidA(sid, reinterpret_cast<char**>(text.put())))
        return static_cast<const char*>(text.get());
    return "?";
}

void AddName(std::vector<std::string>* names, const std::string& name) {
    if (std::find(names->begin(), names->end(), name) == names->end())
        names->push_back(name);
}

// The accounts other than the administrators that may do one of rights on
// the object at path, owners that are not administrators among them (an
// owner may always change who may do what); empty when none may, or the
// file system keeps no security.
std::vector<std::string> OthersWhoMay(const std::string& path, DWORD rights, PSID self) {
    std::vector<std::string> names;
    PSID owner = nullptr;
    ACL* acl = nullptr;
    tavix::UniqueLocalMemory descriptor;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &acl, nullptr,
                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put())) != ERROR_SUCCESS)
        return names;
    if (owner && !tavix::IsTrustedAccount(owner, self))
        AddName(&names, Text(MSG_DOCTOR_OWNER, {AccountName(owner)}));
    const auto visit = [](PSID sid, DWORD, void* context) {
        AddName(static_cast<std::vector<std::string>*>(context), AccountName(sid));
    };
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof everyone;
    if (tavix::RightsGrantedToOthers(acl, rights, self, visit, &names) != 0 && !acl)
        AddName(&names, CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size) ? AccountName(everyone) : "Everyone");
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string all;
    for (const std::string& n : names)
        all += (all.empty() ? "" : ", ") + n;
    return all;
}

// True when another program has the file open without letting it be
// replaced: asked the way a write's rename asks, by opening it for
// deletion while sharing everything (nothing is deleted).
bool IsHeldOpen(const std::string& path) {
    const tavix::UniqueHandle probe(CreateFileA(path.c_str(), DELETE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
    return !probe && GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

std::vector<FolderFinding> CheckFolderSecurity(const std::string& folder, const std::string& configFile) {
    std::vector<FolderFinding> findings;
    const tavix::SelfIfAdministrator self;
    const std::string folderShown = AnsiToUtf8(folder);
    const std::string fileShown = AnsiToUtf8(configFile);
    const std::vector<std::string> inFolder = OthersWhoMay(folder, tavix::kFolderChangeRights, self.get());
    if (!inFolder.empty())
        findings.push_back({true, Text(MSG_DOCTOR_FOLDER_OPEN, {folderShown, Joined(inFolder)})});
    if (GetFileAttributesA(configFile.c_str()) != INVALID_FILE_ATTRIBUTES) {
        const std::vector<std::string> onFile = OthersWhoMay(configFile, tavix::kFileChangeRights, self.get());
        if (!onFile.empty())
            findings.push_back({true, Text(MSG_DOCTOR_CONFIG_OPEN, {fileShown, Joined(onFile)})});
        if (IsHeldOpen(configFile)) {
            const std::vector<std::string> holders = ProgramsHolding(configFile);
            findings.push_back(
                {true, Text(MSG_DOCTOR_CONFIG_HELD, {fileShown, holders.empty() ? "" : " (" + Joined(holders) + ")"})});
        }
    }
    if (findings.empty())
        findings.push_back({false, Text(MSG_DOCTOR_FOLDER_SOUND, {folderShown})});
    return findings;
}

}  // namespace tavixcfg
