/*
 * Checks the text that thrown errors, failed checks and failed releases leave in the system log.
 * The tests share that log, so those that read it empty it first.
 */
#include "Assertions.h"
#include "AutoRelease.h"
#include "ThrownError.h"

#include "SystemLogFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ThrownError, AssertReportsKernelErrorsByTextAndPartsAndOthersByNumber)
{
    testing_helpers::ClearSystemLog();
    // The last argument selects the kernel form, which prints system, subsystem and code in
    // hexadecimal: KERN_INVALID_NAME is 15, hence (0 0 f).
    ThrownError(KERN_INVALID_NAME, "kernel.cpp", 12, true).Assert();
    ThrownError(-108, "posix.cpp", 34, false).Assert();
    // 0x10004003: system 4, subsystem 1, code 3.
    ThrownError(MACH_RCV_TIMED_OUT, "receive.cpp", 56, true).Assert();
    const std::string log = testing_helpers::SystemLogText();
    EXPECT_NE(log.find("Caught exception: kern_error (os/kern) invalid name (0 0 f)"), std::string::npos) << log;
    EXPECT_NE(log.find("file: kernel.cpp, line: 12"), std::string::npos) << log;
    EXPECT_NE(log.find("Caught exception: error -108"), std::string::npos) << log;
    EXPECT_NE(log.find("file: posix.cpp, line: 34"), std::string::npos) << log;
    EXPECT_NE(log.find("kern_error (ipc/rcv) timed out (4 1 3)"), std::string::npos) << log;
}

TEST(ThrownError, ALongFileNameIsCutAndKept)
{
    const std::string longName(400, 'f');
    const ThrownError error(1, longName.c_str(), 1, false);
    // Of the 400 characters the first 255 are kept, as a terminated string.
    EXPECT_EQ(std::string(error.fFile), std::string(255, 'f'));
}

TEST(Assertions, FailedChecksNameTheConditionAndSuccessSaysNothing)
{
    testing_helpers::ClearSystemLog();
    EXPECT_TRUE(DebugAssertKernSuccess(KERN_SUCCESS, "ok () == KERN_SUCCESS"));
    // KERN_INVALID_RIGHT is 17, printed as hexadecimal 11. The helper returns false as well as
    // logging, so a caller can branch on it.
    EXPECT_FALSE(DebugAssertKernSuccess(KERN_INVALID_RIGHT, "mach_port_mod_refs (...) == KERN_SUCCESS"));
    ReportFailedCheck("MIDISetupAddDevice (fMIDIDevice) == noErr", -10842);
    const std::string log = testing_helpers::SystemLogText();
    EXPECT_EQ(log.find("ok ()"), std::string::npos);
    EXPECT_NE(log.find("AssertMacros: mach_port_mod_refs (...) == KERN_SUCCESS, (os/kern) invalid right (0 0 11)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("AssertMacros: MIDISetupAddDevice (fMIDIDevice) == noErr"), std::string::npos) << log;
    EXPECT_NE(log.find("ThrownErrorTest.cpp"), std::string::npos) << "the caller's file, not the helper's";
    EXPECT_NE(log.find("value: -10842"), std::string::npos) << log;
}

TEST(AutoRelease, ReleasingNothingDoesNothingAndAFailedReleaseIsReported)
{
    testing_helpers::ClearSystemLog();
    {
        // Both holders are empty when the scope ends, so their destructors must neither release
        // nor log anything.
        AutoIOObjectRelease none;
        CFHolder<CFStringRef> noString;
    }
    EXPECT_EQ(testing_helpers::SystemLogText(), "");
    {
        // No object has this name, so the release at the end of the scope fails. A destructor
        // cannot return the error, which leaves the log as the place to see it.
        AutoIOObjectRelease unknown(0x7FFFFFF0);
    }
    EXPECT_EQ(testing_helpers::CountInSystemLog("IOObjectRelease (object) == KERN_SUCCESS"), 1);
}

} // namespace
