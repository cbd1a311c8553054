#pragma once

// The driver's set-up failure: thrown by value where a failure must abandon a whole
// operation (a failing mutex lock, the IOKit set-up of a service client, a run-loop
// source that cannot be made), caught by reference at every entry into the driver
// from the MIDI server, IOKit notifications, run-loop sources and timers and every
// thread function, which call Assert() and return their neutral result.

class ThrownError {
public:
    // `file` is copied (cut to 255 bytes); `kernelError`: the code is a Mach or IOKit
    // kernel result rather than a POSIX or other status.
    ThrownError(int error, const char* file, int line, bool kernelError);

    // Reports "Caught exception: kern_error %s (%x %x %x)" (the error's text and
    // parts) for kernel errors, else "Caught exception: error %d", with the stored
    // file and line. Thread: any.
    void Assert() const;

    int fError;
    char fFile[256];
    int fLine;
    bool fKernelError;
};
