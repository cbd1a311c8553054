// The console's entry: loads the menu bar from the interface resource, then
// runs the application until it quits.

#include "CFString.h"
#include "CarbonMenus.h"
#include "ErrorDisplay.h"
#include "Log.h"
#include "TempolarisApp.h"
#include "TempolarisError.h"

namespace {

constexpr int kMissingResourceError = 13;

void ThrowIfFailed(OSStatus status)
{
    if (status != noErr) {
        Log("OSStatus error %08X, file:%s line:%d\n", static_cast<unsigned>(status), __FILE__, __LINE__);
        throw static_cast<long>(status);
    }
}

// Without its menu bar the console cannot be used: the user is told, and the
// program ends with a failure status before any window opens.
bool LoadMenuBar()
{
    IBNibRef interface = nullptr;
    try {
        ThrowIfFailed(CreateNibReference(CFSTR(Velmo::gAppName), &interface));
        ThrowIfFailed(SetMenuBarFromNib(interface, CFSTR("MenuBar")));
    } catch (long) {
        DisposeNibReference(interface);
        Velmo::HandleError(TempolarisError(kMissingResourceError));
        return false;
    }
    DisposeNibReference(interface);
    return true;
}

} // namespace

int main()
{
    try {
        if (!LoadMenuBar())
            return 1;
        Velmo::TempolarisApp app{Velmo::Application::PlatformParameters{}};
        app.Run();
    } catch (...) {
        Log("Caught exception!");
        return 1;
    }
    return 0;
}
