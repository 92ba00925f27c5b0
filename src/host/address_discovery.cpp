// Discovery of the host's own IPv4 address through the socket layer.
#include "address_discovery.h"

#include "../../common/unique_resource.h"

#include <winsock2.h>
#include <windows.h>

#include <cstring>

namespace tavix::host {
namespace {

// With prefixOnly, a rule matches any text that begins with it; otherwise the whole text must be
// equal.
struct ExclusionRule {
    const char* text;
    bool prefixOnly;
};

// In the order they are tested.
constexpr ExclusionRule kExclusionRules[] = {
    {"127.0.0.1", false},
    {"0.0.0.0", false},
    {"0.", true},
    {"255.255.255.255", false},
};

constexpr unsigned kHostNameCapacity = 155;

}  // namespace

bool IsExcludedAddress(const char* text) {
    for (const ExclusionRule& rule : kExclusionRules) {
        const bool match = rule.prefixOnly ? std::strncmp(text, rule.text, std::strlen(rule.text)) == 0
                                           : std::strcmp(text, rule.text) == 0;
        if (match)
            return true;
    }
    return false;
}

int FindLocalAddress(char* buffer, unsigned int size) {
    if (buffer == nullptr)
        return -1;
    tavix::SocketLayer sockets;
    if (!sockets.started())
        return -2;
    char hostName[kHostNameCapacity] = {};
    if (gethostname(hostName, sizeof hostName) != 0)
        return -2;
    const hostent* host = gethostbyname(hostName);
    if (host == nullptr)
        return -2;
    // An answer that is not IPv4 counts as success, with the buffer left untouched.
    if (host->h_addrtype != AF_INET || host->h_length != 4)
        return 0;
    // The texts belong to the socket layer: copy before it is cleaned up.
    for (char** entry = host->h_addr_list; *entry; ++entry) {
        in_addr address;
        std::memcpy(&address, *entry, sizeof address);
        const char* text = inet_ntoa(address);
        if (text == nullptr || IsExcludedAddress(text))
            continue;
        const size_t length = std::strlen(text);
        if (length < size)
            std::memcpy(buffer, text, length + 1);
        break;
    }
    return 0;
}

}  // namespace tavix::host
