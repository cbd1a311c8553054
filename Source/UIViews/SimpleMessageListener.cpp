/*
 * Fixes the listener method and argument types of the broadcast in one place, so widgets need not
 * spell them out.
 */
#include "SimpleMessageListener.h"

namespace Velmo {

void ReportToListeners(SimpleMessageProvider* provider, const void* sender, unsigned long value)
{
    BroadcastMessage<SimpleMessageListener, const void*, const void*, unsigned long, unsigned long>(
        provider, &SimpleMessageListener::ListenToMessage, sender, value);
}

} // namespace Velmo
