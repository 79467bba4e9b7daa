/*
 * Supplies the device's name, model and identifier, from an installed identity if there is one and
 * otherwise from Linux system files and the host name. Nothing is cached: without an installed
 * identity, each Current call reads the system again.
 */
#include "Platform/host/DeviceIdentity.h"

#include <unistd.h>

#include <climits>
#include <fstream>

namespace Platform {
namespace {

// The first line of a small system file, without surrounding white space; empty when unreadable.
std::string FirstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    const auto first = line.find_first_not_of(" \t\r\n");
    // A line of nothing but white space counts as empty.
    if (first == std::string::npos) return {};
    const auto last = line.find_last_not_of(" \t\r\n");
    // Both positions are inclusive, hence the + 1: "  AB " has first 2 and last 3, giving 2
    // characters.
    return line.substr(first, last - first + 1);
}

}  // namespace

std::atomic<DeviceIdentity*>& DeviceIdentity::CurrentSlot() {
    static std::atomic<DeviceIdentity*> slot{nullptr};
    return slot;
}

DeviceIdentity DeviceIdentity::Current() {
    // Returns a copy, so changing the result leaves the installed identity alone.
    if (auto* installed = CurrentSlot().load()) return *installed;
    return ReadFromSystem();
}

DeviceIdentity DeviceIdentity::ReadFromSystem() {
    DeviceIdentity identity;
    char host[HOST_NAME_MAX + 1] = {};
    // The last byte is kept out of the call and stays zero, so even a cut-off name is terminated.
    if (::gethostname(host, sizeof host - 1) == 0) identity.name = host;
    identity.model = FirstLine("/sys/devices/virtual/dmi/id/product_name");
    identity.uniqueIdentifier = FirstLine("/etc/machine-id");
    return identity;
}

}  // namespace Platform
