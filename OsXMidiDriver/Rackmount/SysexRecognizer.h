#pragma once

// Recognises one system-exclusive reply by a template of byte positions: each entry
// names a position, and whether the byte there must equal a value or is only kept.
// Pieces of a message are fed as they arrive; the captured bytes hold the reply once
// the last entry has matched on the last byte of a piece. The five templates of the
// rack family's replies that the driver waits for are here too.
//
// Thread: one thread feeds a recognizer (the rack input pipe's); Reset may come from
// the driver thread while nothing is fed.

#include "MacTypes.h"

#include <array>
#include <cstddef>

struct SysexByteInfo {
    UInt64 position; // the byte's index in the message, 0 = the F0
    bool mustMatch;
    Byte value;
};

class SysexRecognizer {
public:
    static constexpr size_t kMostEntries = 16;

    SysexRecognizer(const SysexByteInfo* entries, size_t count);

    // True only when the last entry matched on the last byte of this piece.
    bool AnalyzeInput(const Byte* bytes, size_t length);
    // Forgets the progress of a message in the middle.
    void Reset();
    // Entry k's byte of the reply last recognised.
    Byte Captured(size_t entry) const { return fCaptured[entry]; }
    // The byte at a position of the reply, which must be one of the template's.
    Byte At(UInt64 position) const;

private:
    const SysexByteInfo* const fEntries;
    const UInt32 fCount;
    UInt32 fMatched = 0;
    UInt32 fPosition = 0;
    std::array<Byte, kMostEntries> fCaptured{};
};

// The replies, in the order the rack input pipe runs them.
enum RackmountReply : size_t {
    kUniversalReplySysex = 0, // the identity reply, 17 bytes
    kQBRDumpReplySysex,       // the family-02 dump, 585 bytes
    kQBRIIReplySysex,         // the family-07 memory reply, 10 bytes
    kGSIDReplySysex,          // the GS ID, 12 bytes
    kGSDriverDataReplySysex,  // the identity word, 16 bytes
    kRackmountReplyCount,
};

struct SysexTemplate {
    const SysexByteInfo* entries;
    size_t count;
};

const SysexTemplate& RackmountReplyTemplate(RackmountReply reply);
