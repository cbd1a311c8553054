/*
 * Matches incoming bytes against sparse templates of system-exclusive replies and keeps the bytes
 * the templates name. RackmountReplyTemplate hands out a constant table; a recognizer walks its
 * table with one counter for the entry due next and one for the byte position, and both carry over
 * from piece to piece. A mismatch or a completed template sets both back to zero, while captured
 * bytes stay until later input overwrites them.
 */
#include "SysexRecognizer.h"

#include "ZervIdentifiers.h"

namespace {

constexpr Byte kID1 = zerv::kZervSysExID[0];
constexpr Byte kID2 = zerv::kZervSysExID[1];
constexpr Byte kID3 = zerv::kZervSysExID[2];

constexpr SysexByteInfo kUniversalReplySysexInfo[] = {
    {0, true, 0xF0},  {1, true, 0x7E},  {2, false, 0},  {3, true, 0x06},  {5, true, kID1},
    {6, true, kID2},  {7, true, kID3},  {8, false, 0},  {9, false, 0},    {10, false, 0},
    {11, false, 0},   {14, false, 0},   {15, false, 0}, {16, true, 0xF7},
};

constexpr SysexByteInfo kQBRDumpReplySysexInfo[] = {
    {0, true, 0xF0}, {1, true, kID1}, {2, true, kID2},   {3, true, kID3},   {4, true, 0x02},
    {5, true, 0x20}, {6, false, 0},   {569, false, 0},   {584, true, 0xF7},
};

constexpr SysexByteInfo kQBRIIReplySysexInfo[] = {
    {0, true, 0xF0}, {1, true, kID1}, {2, true, kID2}, {3, true, kID3},
    {4, true, 0x07}, {5, true, 0x29}, {6, false, 0},   {9, true, 0xF7},
};

constexpr SysexByteInfo kGSIDReplySysexInfo[] = {
    {0, true, 0xF0},  {1, true, kID1},  {2, true, kID2}, {3, true, kID3},  {4, true, 0x20},   {6, true, 0x02},
    {7, true, 0x00},  {8, true, 0x50},  {9, true, 0x00}, {10, false, 0},   {11, true, 0xF7},
};

constexpr SysexByteInfo kGSDriverDataReplySysexInfo[] = {
    {0, true, 0xF0},  {1, true, kID1},  {2, true, kID2}, {3, true, kID3}, {4, true, 0x20},  {5, false, 0},
    {6, true, 0x02},  {7, true, 0x00},  {8, true, 0x55}, {9, true, 0x01}, {10, false, 0},   {11, false, 0},
    {12, false, 0},   {13, false, 0},   {14, false, 0},  {15, true, 0xF7},
};

// Takes the count from the array's type, so a table too long for the capture buffer fails to
// compile; the longest here fills all 16 places.
template <size_t N>
constexpr SysexTemplate Template(const SysexByteInfo (&entries)[N])
{
    static_assert(N <= SysexRecognizer::kMostEntries);
    return SysexTemplate{entries, N};
}

// Indexed directly by RackmountReply, so the order must follow the enum.
constexpr SysexTemplate kTemplates[kRackmountReplyCount] = {
    Template(kUniversalReplySysexInfo), Template(kQBRDumpReplySysexInfo), Template(kQBRIIReplySysexInfo),
    Template(kGSIDReplySysexInfo),      Template(kGSDriverDataReplySysexInfo),
};

} // namespace

const SysexTemplate& RackmountReplyTemplate(RackmountReply reply)
{
    return kTemplates[reply];
}

SysexRecognizer::SysexRecognizer(const SysexByteInfo* entries, size_t count)
    : fEntries(entries), fCount(static_cast<UInt32>(count < kMostEntries ? count : kMostEntries))
{
}

void SysexRecognizer::Reset()
{
    fMatched = 0;
    fPosition = 0;
}

bool SysexRecognizer::AnalyzeInput(const Byte* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const UInt32 position = fPosition++;
        // Only the entry due next is compared, so a table's positions must ascend. In the dump
        // table, bytes 7 to 568 pass without a look.
        if (fMatched >= fCount || fEntries[fMatched].position != position)
            continue;
        const SysexByteInfo& entry = fEntries[fMatched];
        if (entry.mustMatch && bytes[i] != entry.value) {
            Reset();
            return false;
        }
        fCaptured[fMatched++] = bytes[i];
        if (fMatched == fCount) {
            Reset();
            // An F7 with more bytes behind it in the piece gives false. An identity reply in
            // pieces of 10 and 7 bytes ends at i = 6, and 6 + 1 == 7.
            return i + 1 == length;
        }
    }
    return false;
}

Byte SysexRecognizer::At(UInt64 position) const
{
    for (UInt32 k = 0; k < fCount; ++k) {
        if (fEntries[k].position == position)
            return fCaptured[k];
    }
    return 0;
}
