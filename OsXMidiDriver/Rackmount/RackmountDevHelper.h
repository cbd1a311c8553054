#pragma once

// The short-lived objects that ask a rack interface what it is before it is
// published. RackmountDevDetector finds the unit behind ports 1-8 and the one behind
// ports 9-16 with the universal identity request and, for older units, with the rack
// family's dump and memory requests; RackmountGSIDHelper asks for the unit's GS ID and
// then its identity word, and gives the unit a new word, unique among the setup's
// devices of its type, when it carries none. Each sends on cable 0 of the device's
// output pipe, arms the device's time-out, and is handed the device's messages: the
// replies the rack input pipe recognises (types 2 to 6) and the time-outs.
//
// Thread: the driver thread.

#include "DriverConstants.h"

#include "MacTypes.h"

#include <vector>

class RackmountDevice;
class RackmountInputPipe;
class RackmountOutputPipe;

// One entity a rack device must have, in entity order.
struct RackmountEntityInfo {
    Byte fPortNum; // 0 sync port, 1-16 MIDI ports, 17 network port, 99 ADAT port
    bool fHasSource;
    bool fHasDest;
};

// The positions of the units on a link.
enum ZervDeviceUnit { kBox1_8 = 0, kBox9_16 = 1 };

class RackmountDevHelper {
public:
    enum State { kBusy = 0, kFailed = 1, kSucceeded = 2 };

    // Recognition of the replies runs on the input pipe while the helper lives.
    RackmountDevHelper(RackmountDevice& device, RackmountInputPipe& input, RackmountOutputPipe& output);
    virtual ~RackmountDevHelper();
    RackmountDevHelper(const RackmountDevHelper&) = delete;
    RackmountDevHelper& operator=(const RackmountDevHelper&) = delete;

    // True when the helper took the message.
    virtual bool HandleMessage(UInt32 type, UInt32 value1, UInt32 value2, UInt32 value3, UInt32 value4) = 0;
    virtual State GetState() const = 0;

protected:
    void SetTimeout(double seconds);
    // Sends the bytes now on cable 0; the device's time-out is cleared, then armed
    // for `timeoutSeconds` when that is above 0.
    void SendSysex(const Byte* bytes, size_t length, double timeoutSeconds);
    RackmountDevice& Device() { return fDevice; }

private:
    RackmountDevice& fDevice;
    RackmountInputPipe& fInputPipe;
    RackmountOutputPipe& fOutputPipe;
};

class RackmountDevDetector : public RackmountDevHelper {
public:
    static constexpr Byte kNoDeviceID = 0xFF;

    // Starts with a 0.5 s wait.
    RackmountDevDetector(RackmountDevice& device, RackmountInputPipe& input, RackmountOutputPipe& output);

    bool HandleMessage(UInt32 type, UInt32 value1, UInt32 value2, UInt32 value3, UInt32 value4) override;
    State GetState() const override;

    ZervDeviceType DeviceType() const { return fDeviceType; }
    ZervDeviceType DeviceTypeForUnit(ZervDeviceUnit unit) const { return fUnitTypes[unit]; }
    Byte DeviceID() const { return fDeviceID; }
    // Appends the entities of the device: each unit's ports, the network and ADAT ports
    // of type 3, and last the sync port.
    void MakeEntityInfo(std::vector<RackmountEntityInfo>& entities) const;

    // The sources and destinations of a unit type.
    static int NumberOfInputs(ZervDeviceType unitType);
    static int NumberOfOutputs(ZervDeviceType unitType);

private:
    // The step reached on a time-out (type 0) or a report of a unit type; the same
    // step when the report changes nothing.
    int NextStep(ZervDeviceType reported, ZervDeviceUnit unit) const;
    void AdvanceStage(ZervDeviceType reported, ZervDeviceUnit unit);
    void DoDiscovery();
    bool HandleFoundDevice(ZervDeviceType type, ZervDeviceUnit unit);
    bool HandleIdentityReply(UInt32 family, UInt32 member, UInt32 product, UInt32 idAndBox);
    void CheckDeviceType();

    int fStep = 0;
    ZervDeviceType fDeviceType = ZervDeviceType(0);
    ZervDeviceType fUnitTypes[2] = {ZervDeviceType(0), ZervDeviceType(0)};
    Byte fDeviceID = kNoDeviceID;
};

class RackmountGSIDHelper : public RackmountDevHelper {
public:
    static constexpr int kMaxRequestTries = 3;
    static constexpr Byte kNoGSID = 0xFF;

    // Sends the GS ID request at once.
    RackmountGSIDHelper(RackmountDevice& device, RackmountInputPipe& input, RackmountOutputPipe& output,
                        ZervDeviceType deviceType);

    bool HandleMessage(UInt32 type, UInt32 value1, UInt32 value2, UInt32 value3, UInt32 value4) override;
    State GetState() const override;
    UInt32 GSDriverData() const { return fDriverData; }

private:
    enum Step { kAskingGSID = 0, kAskingDriverData = 1, kFinished = 2 };

    void DoRequest();
    // Keeps the unit's word; a word of 0 is replaced by a new one, which is written to
    // the unit.
    void SetGSDriverData(UInt32 value);
    // The word is not 0 and no device of the setup of this type carries it.
    bool CheckDriverData(UInt32 value) const;

    Step fStep = kAskingGSID;
    int fTries = 0;
    const ZervDeviceType fDeviceType;
    Byte fGSID = kNoGSID;
    UInt32 fDriverData = 0;
};
