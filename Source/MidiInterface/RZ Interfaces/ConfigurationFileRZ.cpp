// The rack unit's configuration file: the common header, then the image's
// messages for the eight setups as the very records that set them on a unit.

#include "ConfigurationFileRZ.h"

#include "CStream.h"
#include "ErrorDisplay.h"
#include "MIDIMediatorRZ.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kReadLimit = 1024;

// Each replayed record is followed by a wait of its length in milliseconds (the
// unit stores what it received before it takes the next), at least 16 ms.
constexpr uint32_t kMinimumRecordWaitMs = 16;
constexpr uint32_t kUploadSettleMs = 250;

// A file holds at most this many records: eight setups of six fixed records,
// four per input and three per output cable of a networked pair, and the
// setup name, plus the closing activation.
constexpr size_t kMaximumRecords = kUserSetupCount * (6 + 4 * kImageCables + 3 * kImageCables + 1) + 1;

struct RecordKind {
    uint8_t family;
    uint8_t command;
    size_t size;
};

// Every record the writer produces, by family, command and size.
constexpr RecordKind kRecordKinds[] = {
    {kFamily07, family07::kActivateBaseSetup, ActivateBaseSetup::kSize},
    {kFamily02, family02::kGlobalParameters, GlobalParameters::kSize},
    {kFamily02, family02::kSMPTEMsg, SMPTEMsg::kSize},
    {kFamily02, family02::kSyncMsg, SyncMsg::kSize},
    {kFamily02, family02::kRS422Routing, RS422Routing::kSize},
    {kFamily07, family07::kPedalType2Msg, PedalType2Msg::kSize},
    {kFamily02, family02::kChannelizeInputs, ChannelizeInputs::kSize},
    {kFamily02, family02::kChannelMsgMuteByInputCable, ChannelMsgMuteByInputCable::kSize},
    {kFamily02, family02::kSystemMsgMuteByInputCable, SystemMsgMuteByInputCable::kSize},
    {kFamily02, family02::kInputCableMergeAssign, InputCableMergeAssign::kSize},
    {kFamily02, family02::kChannelizeOutputs, ChannelizeOutputs::kSize},
    {kFamily02, family02::kChannelMsgMuteByOutputCable, ChannelMsgMuteByOutputCable::kSize},
    {kFamily02, family02::kSystemMsgMuteByOutputCable, SystemMsgMuteByOutputCable::kSize},
    {kFamily07, family07::kBaseSetupOrModifierName, BaseSetupOrModifierName::kSize},
};

constexpr size_t kFamilyOffset = 4;
constexpr size_t kCommandOffset = 5;

template <class Message>
void PutRecord(CStream& stream, const Message& message)
{
    stream.Put(message.Data(), static_cast<int32_t>(Message::kSize));
}

} // namespace

void MIDIMediatorRZ::SendToUnitOrReportItLost(const uint8_t* record, uint32_t size)
{
    try {
        SendMsg(record, size);
    } catch (long status) {
        // The services refuse a destination whose unit was unplugged or removed:
        // the user hears of the device, not of the file.
        if (IsUnitGoneStatus(status))
            throw TempolarisError(kErrorInvalidDevice);
        throw;
    }
}

bool IsConfigurationRecord(const uint8_t* record, size_t size)
{
    if (!IsCompleteDataSysEx(record, size, kConfigurationMinimumRecordSize) ||
        std::memcmp(record + 1, zerv::kZervSysExID, sizeof zerv::kZervSysExID) != 0)
        return false;
    return std::any_of(std::begin(kRecordKinds), std::end(kRecordKinds), [&](const RecordKind& kind) {
        return kind.family == record[kFamilyOffset] && kind.command == record[kCommandOffset] && kind.size == size;
    });
}

void MIDIMediatorRZ::SaveConfiguration(CStream* stream)
{
    const uint8_t saved = currentID;
    stream->Open(kTCLStreamReadWrite);
    WriteConfigurationHeader(*stream, deviceInfo.type);
    stream->PutChar(static_cast<char>(saved));

    const size_t inputs = std::min<size_t>(deviceInfo.numSources, kImageCables);
    const size_t outputs = std::min<size_t>(deviceInfo.numDests, kImageCables);
    for (uint8_t setup = 1; setup <= kUserSetupCount; ++setup) {
        SetCurrentBaseSetupID(setup);
        const BaseSetupData& data = *current;
        PutRecord(*stream, ActivateBaseSetup(setup));
        PutRecord(*stream, globalParameters);
        PutRecord(*stream, data.smpte);
        PutRecord(*stream, data.sync);
        PutRecord(*stream, data.rs422Routing[1]);
        if (deviceInfo.type == zerv::kDeviceTypeRack3)
            PutRecord(*stream, data.rs422Routing[0]);
        else if (deviceInfo.type == zerv::kDeviceTypeRack5 || deviceInfo.type == zerv::kDeviceTypeRack6)
            PutRecord(*stream, data.pedalType2);
        for (size_t cable = 0; cable < inputs; ++cable) {
            PutRecord(*stream, data.channelizeInputs[cable]);
            PutRecord(*stream, data.channelMuteByInput[cable]);
            PutRecord(*stream, data.systemMuteByInput[cable]);
            PutRecord(*stream, data.mergeAssign[cable]);
        }
        for (size_t cable = 0; cable < outputs; ++cable) {
            PutRecord(*stream, data.channelizeOutputs[cable]);
            PutRecord(*stream, data.channelMuteByOutput[cable]);
            PutRecord(*stream, data.systemMuteByOutput[cable]);
        }
        PutRecord(*stream, data.setupName);
    }
    SetCurrentBaseSetupID(saved);
    PutRecord(*stream, ActivateBaseSetup(saved));
    stream->Close();
    if (stream->GetError() != 0)
        throw TempolarisError(kErrorFileIO);
}

ConfigurationFileContent ReadConfigurationFile(CStream& stream, uint32_t deviceType)
{
    ConfigurationFileContent content;
    content.fileType = ReadConfigurationHeader(stream);
    if (content.fileType != deviceType)
        return content;
    stream.GetChar();
    // The file is untrusted: every record is checked before the first is sent.
    std::array<uint8_t, kReadLimit + 1> buffer{};
    while (!stream.AtEnd()) {
        const int32_t count = stream.GetThruN(buffer.data(), static_cast<char>(kSysExEnd), kReadLimit);
        if (count <= 0 || count > kReadLimit || content.records.size() == kMaximumRecords ||
            !IsConfigurationRecord(buffer.data(), static_cast<size_t>(count)))
            throw TempolarisError(kErrorNotConfigurationFile);
        content.records.emplace_back(buffer.begin(), buffer.begin() + count);
    }
    if (stream.GetError() != 0)
        throw TempolarisError(kErrorNotConfigurationFile);
    return content;
}

void MIDIMediatorRZ::UploadConfiguration(CStream* stream)
{
    const LoopHold hold(*this);
    ConfigurationFileContent content;
    {
        const StreamOpening opening(*stream);
        content = ReadConfigurationFile(*stream, deviceInfo.type);
    }
    // Shown once the stream is closed.
    if (content.fileType != deviceInfo.type) {
        Velmo::ShowDeviceMessage(UString(IncompatibleFileText(content.fileType, deviceInfo.type), UString::kUTF8),
                                 UString(kIncompatibleFileCaption, UString::kASCII), kIncompatibleFileBoxType, this);
        return;
    }
    upload_ = Upload::running;
    const struct UploadEnd {
        Upload& upload;
        ~UploadEnd() { upload = Upload::none; }
    } uploadEnd{upload_};
    const auto throwIfUnitLost = [this] {
        if (upload_ == Upload::unitLost)
            throw TempolarisError(kErrorInvalidDevice);
    };
    for (const std::vector<uint8_t>& record : content.records) {
        throwIfUnitLost();
        // The unit went away during a wait: nothing more can reach it.
        if (IsClosed())
            return;
        const auto size = static_cast<uint32_t>(record.size());
        SendToUnitOrReportItLost(record.data(), size);
        SleepAndRunLoop(std::max(size, kMinimumRecordWaitMs));
        BroadcastTick(kInterfaceMsgProgressTick);
    }
    SleepAndRunLoop(kUploadSettleMs);
    throwIfUnitLost();
    if (!IsClosed())
        RefreshData();
}
