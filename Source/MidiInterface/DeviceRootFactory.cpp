/*
 * Keeps one maker per device type in a map; a type registered with a null maker counts as
 * unserved.
 */
#include "DeviceRootFactory.h"

void DeviceRootFactory::Register(uint32_t deviceType, RootMaker maker) { makers_[deviceType] = maker; }

MidiInterfaceProvider* DeviceRootFactory::MakeRoot(const OS_NewMidiParms& parms) const
{
    const auto found = makers_.find(parms.deviceType);
    return found == makers_.end() || found->second == nullptr ? nullptr : found->second(parms);
}
