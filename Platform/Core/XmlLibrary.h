#pragma once

// The XML library sets up its global tables (encoding handlers among them) the
// first time it is used, and that set-up is not safe against a second thread
// using the library at the same moment. Every user of the library calls this
// first: the set-up then runs exactly once, and every later use on any thread
// happens after it.
//
// Thread: any.
void XmlLibraryInitialize();
