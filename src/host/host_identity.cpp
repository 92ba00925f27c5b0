// The settings built on address discovery: the host's own address, the
// communication address and the host name.
#include "address_discovery.h"

#include "TavixConfigSet.h"

#include "../config/config_file.h"
#include "../envstore/env_client.h"
#include "../settings/settings_list.h"

#include <winsock2.h>
#include <windows.h>

#include <cstring>

namespace tavix::host {
namespace {

constexpr unsigned kStoredHostNameCapacity = 260;
constexpr unsigned kCommuAddrCapacity = 20;
constexpr int kMinConfiguredAddrLength = 5;

namespace settings = tavix::settings;
using config::ConfigKey;

const ConfigKey kLocalAddrKey = {settings::kCommuAddrStr.section, settings::kCommuAddrStr.key};

}  // namespace
}  // namespace tavix::host

using namespace tavix::host;
using tavix::config::ReadConfigText;
using tavix::config::WriteConfigText;
using tavix::envclient::ReadEnvValue;
using tavix::envclient::WriteEnvValue;

int WINAPI tavixconfig::GetLocalAddr(char* buffer, unsigned int size) { return FindLocalAddress(buffer, size); }

int WINAPI tavixconfig::GetCommuAddrStr(char* buffer, unsigned int size) {
    const int count = ReadConfigText(kLocalAddrKey, buffer, size);
    if (count >= kMinConfiguredAddrLength)
        return count;
    unsigned int capacity = size;
    const int stored = ReadEnvValue(settings::kStoredLocalAddrKey, buffer, &capacity);
    if (stored == 0)
        return 0;
    FindLocalAddress(buffer, size);
    return stored;
}

int WINAPI tavixconfig::SetCommuAddrStr(const char* text, unsigned int length) {
    WriteEnvValue(settings::kStoredLocalAddrKey, text, length);
    return WriteConfigText(kLocalAddrKey, text);
}

long WINAPI tavixconfig::GetCommuAddr(void) {
    char text[kCommuAddrCapacity] = {};
    // One byte stays zero, so a stored text without terminator still ends.
    GetCommuAddrStr(text, sizeof text - 1);
    return static_cast<long>(inet_addr(text));
}

int WINAPI tavixconfig::GetLocalHostName(char* buffer, unsigned int size) {
    char stored[kStoredHostNameCapacity] = {};
    unsigned int capacity = sizeof stored;
    const int result = ReadEnvValue(settings::kLocalHostName.key, stored, &capacity);
    if (buffer == nullptr || size == 0)
        return result;
    // Like a bounded copy of size - 1 bytes: the name, then zeros; the
    // caller's last byte stays as it was. Never past the read buffer.
    const size_t limit = size - 1;
    const size_t nameLength = strnlen(stored, sizeof stored);
    const size_t copied = nameLength < limit ? nameLength : limit;
    std::memcpy(buffer, stored, copied);
    std::memset(buffer + copied, 0, limit - copied);
    return result;
}
