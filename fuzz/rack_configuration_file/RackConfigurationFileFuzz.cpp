// The rack unit's configuration-file loader, read through the real file stream
// from a file holding the input. A refused file gives its error (7 or 8) and sends
// nothing to the unit; a file of another device type sends nothing either; an
// accepted file is its 23-byte header followed by exactly the records it gives,
// each one of the layouts the writer produces.

#include "CFileStream.h"
#include "ConfigurationFileRZ.h"
#include "FileManager.h"
#include "FileSpecification.h"
#include "FuzzSupport.h"
#include "RecordingRack.h"
#include "ZervIdentifiers.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kUnitType = zerv::kDeviceTypeRack5;
std::string sPath;

Velmo::FileSpecification FileOfInput()
{
    FSRef ref;
    FSPathMakeRef(reinterpret_cast<const uint8_t*>(sPath.c_str()), &ref, nullptr);
    return Velmo::FileSpecification(ref);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sPath = (std::filesystem::path(fuzz::UseScratchHome()) / "input.tdx").string();
    fuzz::RecordingRack::Instance(kUnitType);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::ofstream(sPath, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    fuzz::RecordingRack& rack = fuzz::RecordingRack::Instance(kUnitType);

    int refusal = 0;
    ConfigurationFileContent content;
    {
        CFileStream stream(FileOfInput(), 0);
        stream.Open(kTCLStreamRead);
        try {
            content = ReadConfigurationFile(stream, kUnitType);
        } catch (const TempolarisError& error) {
            refusal = error.code;
        }
        stream.Close();
    }
    FUZZ_CHECK(refusal == 0 || refusal == kErrorNotConfigurationFile || refusal == kErrorFileVersion);

    if (refusal != 0 || content.fileType != kUnitType) {
        FUZZ_CHECK(content.records.empty());
        // The mediator's load of the same file sends nothing at all.
        CFileStream stream(FileOfInput(), 0);
        int uploadRefusal = 0;
        try {
            rack.mediator().UploadConfiguration(&stream);
        } catch (const TempolarisError& error) {
            uploadRefusal = error.code;
        }
        FUZZ_CHECK(uploadRefusal == refusal);
        FUZZ_CHECK(rack.TakeSent().empty());
        return 0;
    }
    std::vector<uint8_t> rebuilt(data, data + std::min<size_t>(size, kConfigurationBodyOffset));
    for (const std::vector<uint8_t>& record : content.records) {
        FUZZ_CHECK(IsConfigurationRecord(record.data(), record.size()));
        rebuilt.insert(rebuilt.end(), record.begin(), record.end());
    }
    FUZZ_CHECK(rebuilt == std::vector<uint8_t>(data, data + size));
    return 0;
}
