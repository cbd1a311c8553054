/*
 * Gives the driver one pointer for each CoreMIDI property key, whether or not the system's
 * CoreMIDIServer framework exports that key. Each pointer starts out at a literal string held
 * here. InitMIDIDriverCompat looks every symbol up by name once and redirects the pointer to the
 * framework's own constant where there is one. Code that reads a key through its pointer therefore
 * need not know which of the two it gets, but should do so after the initialization if it wants
 * the framework's constant.
 */
#include "MIDIDriverCompat.h"

#include "CoreMIDIProperties.h"

#include <mutex>

namespace {

// The fallback keys. They are visible only inside this file and are reached from elsewhere through
// the pointers below. A property is found by the exact text of its key, so case and spaces count:
// "transmitChannels" and "receives clock" follow different styles and must not be made uniform.
const CFStringRef kLiteralTransmitChannels = CFSTR("transmitChannels");
// The text cannot be derived from the symbol's name: kMIDIPropertyIsBroadcast falls back to
// "broadcast", without the "Is".
const CFStringRef kLiteralIsBroadcast = CFSTR("broadcast");
const CFStringRef kLiteralSingleRealtimeEntity = CFSTR("single realtime entity");
const CFStringRef kLiteralPrivate = CFSTR("private");
const CFStringRef kLiteralNameConfiguration = CFSTR("nameConfiguration");
const CFStringRef kLiteralImage = CFSTR("image");
const CFStringRef kLiteralDriverVersion = CFSTR("driverVersion");
const CFStringRef kLiteralSupportsGeneralMIDI = CFSTR("supports General MIDI");
const CFStringRef kLiteralSupportsMMC = CFSTR("supports MMC");
const CFStringRef kLiteralCanRoute = CFSTR("can route");
const CFStringRef kLiteralReceivesClock = CFSTR("receives clock");
const CFStringRef kLiteralReceivesMTC = CFSTR("receives MTC");
const CFStringRef kLiteralReceivesNotes = CFSTR("receives notes");
const CFStringRef kLiteralReceivesProgramChanges = CFSTR("receives program changes");
const CFStringRef kLiteralReceivesBankSelectMSB = CFSTR("receives bank select MSB");
const CFStringRef kLiteralReceivesBankSelectLSB = CFSTR("receives bank select LSB");
const CFStringRef kLiteralTransmitsClock = CFSTR("transmits clock");
const CFStringRef kLiteralTransmitsMTC = CFSTR("transmits MTC");
const CFStringRef kLiteralTransmitsNotes = CFSTR("transmits notes");
const CFStringRef kLiteralTransmitsProgramChanges = CFSTR("transmits program changes");
const CFStringRef kLiteralTransmitsBankSelectMSB = CFSTR("transmits bank select MSB");
const CFStringRef kLiteralTransmitsBankSelectLSB = CFSTR("transmits bank select LSB");
const CFStringRef kLiteralPanDisruptsStereo = CFSTR("pan disrupts stereo");
const CFStringRef kLiteralIsSampler = CFSTR("is sampler");
const CFStringRef kLiteralIsDrumMachine = CFSTR("is drum machine");
const CFStringRef kLiteralIsMixer = CFSTR("is mixer");
const CFStringRef kLiteralIsEffectUnit = CFSTR("is effect unit");
const CFStringRef kLiteralMaxReceiveChannels = CFSTR("max receive channels");
const CFStringRef kLiteralMaxTransmitChannels = CFSTR("max transmit channels");
// Another key whose text is shorter than its symbol: kMIDIPropertyDriverDeviceEditorApp falls back
// to "editorApp".
const CFStringRef kLiteralDriverDeviceEditorApp = CFSTR("editorApp");

// Ties together the three parts of one key. A new key needs a literal, a pointer and a row in the
// table; without the row its pointer would stay at the literal even where the framework exports
// the symbol.
struct KeyRow {
    // The address of the pointer itself, one level above literal, because the initialization
    // replaces what the pointer refers to and not the string.
    const CFStringRef** global;
    // Looked up at run time, so a misspelled name gives no build error: the lookup finds nothing
    // and the key quietly keeps its literal.
    const char* symbol;
    const CFStringRef* literal;
};

} // namespace

extern "C" {
// Each pointer is set to the address of its literal, which is known at build time, so it is never
// null, even for code that runs before the initialization. The pointers are not const because the
// initialization redirects them. They refer to a CFStringRef and not to a string, so a reader
// dereferences once, as in *g_kMIDIPropertyImage.
const CFStringRef* g_kMIDIPropertyTransmitChannels = &kLiteralTransmitChannels;
const CFStringRef* g_kMIDIPropertyIsBroadcast = &kLiteralIsBroadcast;
const CFStringRef* g_kMIDIPropertySingleRealtimeEntity = &kLiteralSingleRealtimeEntity;
const CFStringRef* g_kMIDIPropertyPrivate = &kLiteralPrivate;
const CFStringRef* g_kMIDIPropertyNameConfiguration = &kLiteralNameConfiguration;
const CFStringRef* g_kMIDIPropertyImage = &kLiteralImage;
const CFStringRef* g_kMIDIPropertyDriverVersion = &kLiteralDriverVersion;
const CFStringRef* g_kMIDIPropertySupportsGeneralMIDI = &kLiteralSupportsGeneralMIDI;
const CFStringRef* g_kMIDIPropertySupportsMMC = &kLiteralSupportsMMC;
const CFStringRef* g_kMIDIPropertyCanRoute = &kLiteralCanRoute;
const CFStringRef* g_kMIDIPropertyReceivesClock = &kLiteralReceivesClock;
const CFStringRef* g_kMIDIPropertyReceivesMTC = &kLiteralReceivesMTC;
const CFStringRef* g_kMIDIPropertyReceivesNotes = &kLiteralReceivesNotes;
const CFStringRef* g_kMIDIPropertyReceivesProgramChanges = &kLiteralReceivesProgramChanges;
const CFStringRef* g_kMIDIPropertyReceivesBankSelectMSB = &kLiteralReceivesBankSelectMSB;
const CFStringRef* g_kMIDIPropertyReceivesBankSelectLSB = &kLiteralReceivesBankSelectLSB;
const CFStringRef* g_kMIDIPropertyTransmitsClock = &kLiteralTransmitsClock;
const CFStringRef* g_kMIDIPropertyTransmitsMTC = &kLiteralTransmitsMTC;
const CFStringRef* g_kMIDIPropertyTransmitsNotes = &kLiteralTransmitsNotes;
const CFStringRef* g_kMIDIPropertyTransmitsProgramChanges = &kLiteralTransmitsProgramChanges;
const CFStringRef* g_kMIDIPropertyTransmitsBankSelectMSB = &kLiteralTransmitsBankSelectMSB;
const CFStringRef* g_kMIDIPropertyTransmitsBankSelectLSB = &kLiteralTransmitsBankSelectLSB;
const CFStringRef* g_kMIDIPropertyPanDisruptsStereo = &kLiteralPanDisruptsStereo;
const CFStringRef* g_kMIDIPropertyIsSampler = &kLiteralIsSampler;
const CFStringRef* g_kMIDIPropertyIsDrumMachine = &kLiteralIsDrumMachine;
const CFStringRef* g_kMIDIPropertyIsMixer = &kLiteralIsMixer;
const CFStringRef* g_kMIDIPropertyIsEffectUnit = &kLiteralIsEffectUnit;
const CFStringRef* g_kMIDIPropertyMaxReceiveChannels = &kLiteralMaxReceiveChannels;
const CFStringRef* g_kMIDIPropertyMaxTransmitChannels = &kLiteralMaxTransmitChannels;
const CFStringRef* g_kMIDIPropertyDriverDeviceEditorApp = &kLiteralDriverDeviceEditorApp;
}

// Returns the address of an exported variable, not its value. For a property key that variable is
// a CFStringRef, so the result has the same type as the address of a literal and either can be
// stored in the same pointer. Null means that the symbol was not found.
void* LinkSymbol(CFBundleRef bundle, const char* symbolName)
{
    // Lets the caller pass on a bundle that could not be made: every lookup then gives null and
    // every key falls back to its literal.
    if (bundle == nullptr)
        return nullptr;
    return CFBundleGetDataPointerForName(bundle, CFSTR(symbolName));
}

// May be called more than once and from several threads. The first call does the work, and others
// that arrive meanwhile wait until it is done, so on return the pointers are settled.
void InitMIDIDriverCompat()
{
    static std::once_flag sDone;
    std::call_once(sDone, [] {
        // The order of the rows does not matter, since each is looked up by itself, but the three
        // parts within a row must belong to the same key: nothing checks that they do, and a mixed
        // row would set one property under another's name.
        static const KeyRow kRows[] = {
            {&g_kMIDIPropertyTransmitChannels, "kMIDIPropertyTransmitChannels", &kLiteralTransmitChannels},
            {&g_kMIDIPropertyIsBroadcast, "kMIDIPropertyIsBroadcast", &kLiteralIsBroadcast},
            {&g_kMIDIPropertySingleRealtimeEntity, "kMIDIPropertySingleRealtimeEntity", &kLiteralSingleRealtimeEntity},
            {&g_kMIDIPropertyPrivate, "kMIDIPropertyPrivate", &kLiteralPrivate},
            {&g_kMIDIPropertyNameConfiguration, "kMIDIPropertyNameConfiguration", &kLiteralNameConfiguration},
            {&g_kMIDIPropertyImage, "kMIDIPropertyImage", &kLiteralImage},
            {&g_kMIDIPropertyDriverVersion, "kMIDIPropertyDriverVersion", &kLiteralDriverVersion},
            {&g_kMIDIPropertySupportsGeneralMIDI, "kMIDIPropertySupportsGeneralMIDI", &kLiteralSupportsGeneralMIDI},
            {&g_kMIDIPropertySupportsMMC, "kMIDIPropertySupportsMMC", &kLiteralSupportsMMC},
            {&g_kMIDIPropertyCanRoute, "kMIDIPropertyCanRoute", &kLiteralCanRoute},
            {&g_kMIDIPropertyReceivesClock, "kMIDIPropertyReceivesClock", &kLiteralReceivesClock},
            {&g_kMIDIPropertyReceivesMTC, "kMIDIPropertyReceivesMTC", &kLiteralReceivesMTC},
            {&g_kMIDIPropertyReceivesNotes, "kMIDIPropertyReceivesNotes", &kLiteralReceivesNotes},
            {&g_kMIDIPropertyReceivesProgramChanges, "kMIDIPropertyReceivesProgramChanges", &kLiteralReceivesProgramChanges},
            {&g_kMIDIPropertyReceivesBankSelectMSB, "kMIDIPropertyReceivesBankSelectMSB", &kLiteralReceivesBankSelectMSB},
            {&g_kMIDIPropertyReceivesBankSelectLSB, "kMIDIPropertyReceivesBankSelectLSB", &kLiteralReceivesBankSelectLSB},
            {&g_kMIDIPropertyTransmitsClock, "kMIDIPropertyTransmitsClock", &kLiteralTransmitsClock},
            {&g_kMIDIPropertyTransmitsMTC, "kMIDIPropertyTransmitsMTC", &kLiteralTransmitsMTC},
            {&g_kMIDIPropertyTransmitsNotes, "kMIDIPropertyTransmitsNotes", &kLiteralTransmitsNotes},
            {&g_kMIDIPropertyTransmitsProgramChanges, "kMIDIPropertyTransmitsProgramChanges", &kLiteralTransmitsProgramChanges},
            {&g_kMIDIPropertyTransmitsBankSelectMSB, "kMIDIPropertyTransmitsBankSelectMSB", &kLiteralTransmitsBankSelectMSB},
            {&g_kMIDIPropertyTransmitsBankSelectLSB, "kMIDIPropertyTransmitsBankSelectLSB", &kLiteralTransmitsBankSelectLSB},
            {&g_kMIDIPropertyPanDisruptsStereo, "kMIDIPropertyPanDisruptsStereo", &kLiteralPanDisruptsStereo},
            {&g_kMIDIPropertyIsSampler, "kMIDIPropertyIsSampler", &kLiteralIsSampler},
            {&g_kMIDIPropertyIsDrumMachine, "kMIDIPropertyIsDrumMachine", &kLiteralIsDrumMachine},
            {&g_kMIDIPropertyIsMixer, "kMIDIPropertyIsMixer", &kLiteralIsMixer},
            {&g_kMIDIPropertyIsEffectUnit, "kMIDIPropertyIsEffectUnit", &kLiteralIsEffectUnit},
            {&g_kMIDIPropertyMaxReceiveChannels, "kMIDIPropertyMaxReceiveChannels", &kLiteralMaxReceiveChannels},
            {&g_kMIDIPropertyMaxTransmitChannels, "kMIDIPropertyMaxTransmitChannels", &kLiteralMaxTransmitChannels},
            {&g_kMIDIPropertyDriverDeviceEditorApp, "kMIDIPropertyDriverDeviceEditorApp", &kLiteralDriverDeviceEditorApp},
        };
        // Both holders may end up empty. CFBundleCreate needs a URL, so it is called only when the
        // framework was located.
        CFHolder<CFURLRef> url(CopySystemFrameworkURL(CFSTR("CoreMIDIServer")));
        CFHolder<CFBundleRef> bundle(url ? CFBundleCreate(nullptr, url.get()) : nullptr);
        // The choice is made row by row, so a framework that exports only some of the keys
        // supplies those and the rest stay literal. If kMIDIPropertyImage is missing, for example,
        // its lookup gives null and g_kMIDIPropertyImage refers to kLiteralImage, which reads as
        // "image".
        for (const KeyRow& row : kRows) {
            auto* symbol = static_cast<const CFStringRef*>(LinkSymbol(bundle.get(), row.symbol));
            *row.global = symbol != nullptr ? symbol : row.literal;
        }
    });
}
