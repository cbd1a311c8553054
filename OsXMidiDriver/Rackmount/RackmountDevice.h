#pragma once

// The driver's device for the maker's USB rack interfaces (the kernel service's
// subclass 1). One USB link carries one or two units of several kinds, so nothing is
// published until the hardware has said what it is. The device goes through five
// stages: it detects the unit types (1), reads or assigns the unit's identity word
// (2), waits for the bus-frame calibration (3), configures its MIDI device, entities
// and properties one step at a time (4), and attaches its pipes to the endpoints and
// goes online (5). The entities carry "com_zerv_PortNumber"; the device carries
// "com_zerv_DeviceType", the two boxes' types, "com_zerv_GSDriverData", and the
// console as its editor application.
//
// Thread: the driver thread. The stages move only through the device's messages:
// the replies its input pipe recognises, the calibrator's message, and time-outs.

#include "RackmountDevHelper.h"
#include "USBMIDIDevice.h"

#include <memory>
#include <vector>

class RackmountInputPipe;
class RackmountOutputPipe;

class RackmountDevice : public USBMIDIDevice {
public:
    // The rack replies, as the input pipe posts them (the values: RackmountPipes.cpp).
    enum RackMessage : UInt32 {
        kIdentityReply = 2,
        kDumpReply = 3,
        kMemoryReply = 4,
        kGSIDReply = 5,
        kDriverDataReply = 6,
    };
    static constexpr UInt32 kFirstReplyMessage = kIdentityReply;

    enum Stage { kNoStage = 0, kDetect = 1, kIdentityWord = 2, kWaitForCalibration = 3, kConfigure = 4, kOnline = 5 };
    static constexpr int kFirstConfigStep = 6;
    static constexpr int kConfigDone = 23;
    // The pause between configuration steps while the MIDI server has the
    // notification fault.
    static constexpr double kConfigStepSeconds = 0.01;
    static constexpr int kCables = 128;

    RackmountDevice(USBMIDIDeviceManager* manager, ZervMIDIDriver* driver, io_service_t service,
                    BusFrameCalibratorMgr* calibrationManager);
    ~RackmountDevice() override;

    ZervDeviceType GetDeviceTypeID() const override { return fDeviceType; }
    // Opens the unit and makes its pipes; then detection begins.
    bool Initialize() override;
    int NumberOfMatchingPasses() const override { return 1; }
    // The USB identity and the identity word (unless the bundle says to ignore it).
    bool MatchesMIDIDevice(MIDIDeviceRef device, int pass) override;
    MIDIDeviceRef CreateMIDIDevice(MIDIDriverRef driver) override;
    bool DeviceDoneConfiguring() const override { return fStage == kOnline; }

    Stage CurrentStage() const { return fStage; }
    // "com_zerv_driver_USBMidi_IgnoreDeviceUID" in the driver bundle's dictionary.
    static bool ShouldIgnoreUID();

protected:
    bool MessageReceived(UInt32 type, UInt32 value1, UInt32 value2, UInt32 value3, UInt32 value4) override;

private:
    struct SavedConns {
        Byte fPortNum;
        std::vector<SInt32> fSrcConns;
        std::vector<SInt32> fDestConns;
    };

    bool GiveUp();
    bool MaybeAdvanceStage();
    bool DoNextStage(Stage stage);
    bool DoConfigureDevice();
    // One step; false when a call failed. `complete` says whether the step is done.
    bool DoConfigStep(bool& complete);
    bool RemoveIncorrectDeviceEntities(MIDIDeviceRef device);
    bool AddDeviceEntities(MIDIDeviceRef device);
    void SaveConnections(MIDIEntityRef entity, SInt32 port, bool source, bool destination);
    bool AttachAllEndpoints();
    void SetEditorAppProperty(MIDIDeviceRef device) const;
    MIDIEntityRef SyncEntity() const;

    Stage fStage = kNoStage;
    int fConfigStep = 0;
    ZervDeviceType fDeviceType = ZervDeviceType(0);
    bool fCalibrated = false;
    std::unique_ptr<RackmountDevDetector> fDevDetector;
    std::unique_ptr<RackmountGSIDHelper> fGSIDHelper;
    std::vector<RackmountEntityInfo> fEntityInfo;
    std::vector<SavedConns> fSavedConns;
    size_t fNumEntities = 0;
    // The device's two pipes (also in the base's vectors), null once cleaned up.
    RackmountInputPipe* fInputPipe = nullptr;
    RackmountOutputPipe* fOutputPipe = nullptr;
};

// An endpoint's connections (kMIDIPropertyConnectionUniqueID): one unique id as an
// integer, several as data of big-endian 32-bit ids, as the MIDI services keep them.
std::vector<SInt32> GetEndpointConns(MIDIEndpointRef endpoint);
void SetEndpointConns(MIDIEndpointRef endpoint, const std::vector<SInt32>& connections);
