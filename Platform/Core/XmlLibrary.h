#pragma once

// The XML library sets up its global tables (encoding handlers among them) the
// first time it is used, and that set-up is not safe against a second thread
// using the library at the same moment. Every user of the library calls this
// first: the set-up then runs exactly once, and every later use on any thread
// happens after it.
//
// Thread: any.
void XmlLibraryInitialize();

#include <string>

// True when the bytes are well-formed UTF-8 and every character of them may stand
// in an XML 1.0 document (tab, line feed, carriage return, U+0020-U+D7FF,
// U+E000-U+FFFD, U+10000-U+10FFFF); NUL and the other control characters, the
// noncharacters U+FFFE and U+FFFF and any ill-formed byte may not.
bool XmlIsDocumentText(const std::string& utf8);
