#pragma once

// The preferences file's format, apart from the store that keeps it: a
// <preferences> document with one element per key (<dictionary>, <number> or
// <string>, the key in its "key" attribute). Reading is defensive: a document
// that is not one of ours gives nothing, a malformed entry is dropped and said.
// Floating-point numbers are always written with a point or an exponent, so they
// read back as floating-point; integers never have one.
//
// Thread: any; no state.

#include "CFBase.h"
#include "CFDictionary.h"
#include "CFString.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

using PreferenceValues = std::map<std::u16string, CFHolder<CFTypeRef>>;

enum class PreferencesParse { kLoaded, kCorrupt };

// Fills out with every well-formed entry; kCorrupt when the document is not a
// preferences document or anything had to be dropped.
PreferencesParse ParsePreferences(const std::string& bytes, PreferenceValues& out);

// The document of the values. Keys and strings holding characters that XML
// cannot carry are left out (see XmlIsDocumentText); empty when the library fails.
std::string SerializePreferences(const PreferenceValues& values);

// The dictionary's entries, in its order.
std::vector<std::pair<CFStringRef, CFTypeRef>> PreferenceEntries(CFDictionaryRef dictionary);

// True when the units hold a surrogate without its other half: such a key has no
// UTF-8 form of its own, and two of them could not be told apart in the file.
bool HasUnpairedSurrogate(const std::u16string& units);
