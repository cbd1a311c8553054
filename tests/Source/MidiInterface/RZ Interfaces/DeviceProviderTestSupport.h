#pragma once

// What the knob, pedal and transport tests share: record builders, an
// unopened mediator, and owners that release a provider's creator reference.

#include "MIDIMediatorRZ.h"
#include "MediatorTestRig.h"
#include "ProviderInterfaces.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace device_provider_test {

using Bytes = std::vector<uint8_t>;

struct ReleaseReference {
    void operator()(WithReferenceCount* object) const { object->RemoveReference(); }
};
template <class T>
using Owned = std::unique_ptr<T, ReleaseReference>;

// Records what a pedal list announces.
class PedalEvents : public PedalListProvider::Listener {
public:
    void PedalFound(PedalProvider* pedal) override { found.push_back(pedal); }
    void PedalChanged(PedalProvider* pedal) override { changed.push_back(pedal); }
    void PedalCurveChanged(PedalProvider* pedal) override { curveChanged.push_back(pedal); }
    void Clear()
    {
        found.clear();
        changed.clear();
        curveChanged.clear();
    }
    std::vector<PedalProvider*> found;
    std::vector<PedalProvider*> changed;
    std::vector<PedalProvider*> curveChanged;
};

// A mediator that is never opened: for what stays in the console.
inline mediator_test::MediatorPtr UnconnectedMediator(uint32_t type)
{
    OS_NewMidiParms parms;
    parms.deviceType = type;
    return mediator_test::MediatorPtr(new MIDIMediatorRZ(parms));
}

// F0, the maker's id, 07, command, body, F7.
inline Bytes Family07(uint8_t command, const Bytes& body)
{
    Bytes inner;
    inner.reserve(body.size() + 2);
    inner.push_back(0x07);
    inner.push_back(command);
    for (uint8_t byte : body)
        inner.push_back(byte);
    return mediator_test::Rack(inner);
}

// The messages among sent that are MMC commands (F0 7F id 06 ... F7), as
// their id followed by their body.
inline std::vector<Bytes> MMCCommands(const std::vector<Bytes>& sent)
{
    std::vector<Bytes> commands;
    for (const Bytes& message : sent) {
        if (message.size() >= 5 && message[0] == 0xF0 && message[1] == 0x7F && message[3] == 0x06) {
            Bytes command = {message[2]};
            command.insert(command.end(), message.begin() + 4, message.end() - 1);
            commands.push_back(command);
        }
    }
    return commands;
}

} // namespace device_provider_test
