/*
 * Formats one log line and hands it to syslog, or appends it to the file named by the environment,
 * which is looked up at each call.
 */
#include "SystemLog.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

void SystemLogV(int priority, const char* format, va_list arguments)
{
    const char* file = std::getenv("ZERV_SYSTEM_LOG");
    if (file == nullptr || *file == '\0') {
        vsyslog(priority, format, arguments);
        return;
    }
    // Formatting uses up a va_list, so the measuring pass works on a copy. For "ready" it gives 5;
    // the buffer gets 6 to hold the terminating NUL, which pop_back then removes.
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0)
        return;
    std::string line(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, arguments);
    line.pop_back();
    if (line.empty() || line.back() != '\n')
        line.push_back('\n');
    const int descriptor = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    const ssize_t written = write(descriptor, line.data(), line.size());
    static_cast<void>(written); // nothing more can be done about a log that cannot be written
    close(descriptor);
}
