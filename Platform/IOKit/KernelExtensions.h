#pragma once

// Loading the simulated kernel extensions (see IOKitRegistry.h): once per process,
// on the first IOMasterPort.

void LoadKernelExtensionsOnce();
