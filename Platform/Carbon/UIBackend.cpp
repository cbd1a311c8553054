/*
 * Starts the process's one backend when it is first asked for and hands out the same pointer from
 * then on, null included.
 */
#include "UIBackend.h"

#include <cstdlib>
#include <cstring>

namespace {

struct BackendChoice {
    bool chosen = false;
    std::unique_ptr<plat::UIBackend> backend;
};

BackendChoice& Choice()
{
    // Kept for the run: windows and the clipboard reach it during static destruction.
    static auto* const sChoice = new BackendChoice;
    return *sChoice;
}

} // namespace

namespace plat {

UIBackend* Backend()
{
    BackendChoice& choice = Choice();
    if (!choice.chosen) {
        // Set before the backend is made, so a failed start is not tried again.
        choice.chosen = true;
        const char* requested = std::getenv("TEMPOLARIS_UI");
        if (requested != nullptr && std::strcmp(requested, "headless") == 0) {
            choice.backend = MakeHeadlessBackend();
        } else {
            choice.backend = MakeGtkBackend();
        }
    }
    return choice.backend.get();
}

bool InitUserInterface()
{
    return Backend() != nullptr;
}

UIBackendKind CurrentUIBackend()
{
    const UIBackend* backend = Backend();
    if (backend != nullptr) {
        return backend->Kind();
    }
    // After a failed start there is no backend to ask, so the kind is worked out from the variable
    // by the same test as in Backend().
    const char* requested = std::getenv("TEMPOLARIS_UI");
    return requested != nullptr && std::strcmp(requested, "headless") == 0 ? UIBackendKind::headless
                                                                          : UIBackendKind::gtk;
}

} // namespace plat
