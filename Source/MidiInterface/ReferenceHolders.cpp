/*
 * Posts a hold's last release to the main loop and drops others at once.
 */
#include "ReferenceHolders.h"

#include "MediatorRunLoop.h"

LoopHold::~LoopHold()
{
    if (object_.ReferenceCount() > 1) {
        object_.RemoveReference();
        return;
    }
    // The lambda captures the object itself, because this holder no longer exists when it runs.
    WithReferenceCount* const object = &object_;
    RunLaterOnMainLoop([object] { object->RemoveReference(); });
}
