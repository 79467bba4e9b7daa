// DeviceIdentity: what the device says about itself (its name, its model, a unique identifier).
// On this desktop the name is the host name, the model the firmware's product name
// (/sys/devices/virtual/dmi/id/product_name) and the identifier /etc/machine-id; what cannot be
// read is empty. Tests install their own with ScopedCurrent.
#pragma once

#include <atomic>
#include <string>

namespace Platform {

struct DeviceIdentity {
    std::string name;
    std::string model;
    std::string uniqueIdentifier;

    // The installed identity, else the one read from the system now.
    static DeviceIdentity Current();
    static std::atomic<DeviceIdentity*>& CurrentSlot();
    static DeviceIdentity ReadFromSystem();
};

}  // namespace Platform
