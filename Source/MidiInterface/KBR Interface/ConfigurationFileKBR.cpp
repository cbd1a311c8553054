// The sync box's configuration file: the header common to both device
// families, then the stored plain properties as records (path, one length
// byte, data) up to the end of the file.

#include "CStream.h"
#include "ConfigurationFileHeader.h"
#include "ErrorDisplay.h"
#include "KBRMessages.h"
#include "MIDIMediatorKBR.h"
#include "MediatorRunLoop.h"
#include "ReferenceHolders.h"
#include "TempolarisError.h"
#include "UString.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// The box takes a record in before the next; the upload's read-back waits for
// the last to settle.
constexpr uint32_t kRecordWaitMs = 15;
constexpr uint32_t kUploadSettleMs = 250;

// The records of a file body. Throws TempolarisError 7 at the first that is
// cut short or holds a byte of 0x80 or more: a file the writer never
// produces, damaged or tampered with.
std::vector<GSProperty> ReadRecords(const std::vector<uint8_t>& body)
{
    std::vector<GSProperty> records;
    size_t at = 0;
    while (at < body.size()) {
        std::optional<GSProperty> record = ReadPropertyRecord(body.data(), body.size(), at);
        if (!record)
            throw TempolarisError(kErrorNotConfigurationFile);
        records.push_back(std::move(*record));
    }
    return records;
}

} // namespace

void MIDIMediatorKBR::SaveConfiguration(CStream* stream)
{
    // Before the box's first complete report the list holds a part of its
    // settings at most: such a file would load as settings the box never had.
    if (!hasReadAllData_)
        throw TempolarisError(kErrorUnsuccessful);
    const LoopHold hold(*this);
    stream->Open(kTCLStreamReadWrite);
    WriteConfigurationHeader(*stream, deviceInfo.type);
    for (const GSProperty& property : propertyList) {
        if (!property.path.IsPlain() || property.IsGSAttributesMsg())
            continue;
        for (uint8_t byte : property.path.Bytes())
            stream->PutChar(static_cast<char>(byte));
        stream->PutChar(static_cast<char>(property.data.size() & 0xFF));
        for (uint8_t byte : property.data)
            stream->PutChar(static_cast<char>(byte));
    }
    stream->Close();
    if (stream->GetError() != 0)
        throw TempolarisError(kErrorFileIO);
}

void MIDIMediatorKBR::UploadConfiguration(CStream* stream)
{
    const LoopHold hold(*this);
    std::vector<GSProperty> records;
    // Shown once the stream is closed.
    std::string incompatible;
    {
        const StreamOpening opening(*stream);
        const uint32_t fileType = ReadConfigurationHeader(*stream);
        if (fileType != deviceInfo.type) {
            incompatible = IncompatibleFileText(fileType, deviceInfo.type);
        } else {
            std::vector<uint8_t> body;
            while (!stream->AtEnd())
                body.push_back(static_cast<uint8_t>(stream->GetChar()));
            if (stream->GetError() != 0)
                throw TempolarisError(kErrorNotConfigurationFile);
            records = ReadRecords(body);
        }
    }
    if (!incompatible.empty()) {
        Velmo::ShowDeviceMessage(UString(incompatible, UString::kUTF8), UString(kIncompatibleFileCaption, UString::kASCII),
                                 kIncompatibleFileBoxType, this);
        return;
    }
    for (const GSProperty& record : records) {
        // The box went away during a wait: nothing more can reach it.
        if (IsClosed())
            return;
        if (record.path.IsPlain() && !record.IsGSAttributesMsg())
            SendGSProperty(record);
        SleepAndRunLoop(kRecordWaitMs);
    }
    SleepAndRunLoop(kUploadSettleMs);
    if (!IsClosed())
        RefreshData();
}
