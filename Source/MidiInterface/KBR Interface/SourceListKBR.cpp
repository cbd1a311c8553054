/*
 * Answers the source count from the mediator's device info and meets the rest of the source-list
 * interface with fixed answers and empty bodies.
 */
#include "SourceListKBR.h"

SourceListKBR::SourceListKBR(MIDIMediatorKBR* mediator) : mediator_(this, mediator) {}

SourceListKBR::~SourceListKBR() = default;

// Looked up on each call, so no count is cached here; the mediator must have device info to give
// by then.
uint32_t SourceListKBR::GetNumSources() { return mediator_->GetDeviceInfo()->numSources; }

uint8_t SourceListKBR::GetChannelMap(uint8_t, uint8_t) { return 0; }

void SourceListKBR::SetChannelMap(uint8_t, uint8_t, uint8_t) {}

uint8_t SourceListKBR::GetChannelMuting(uint8_t, uint8_t) { return 0; }

void SourceListKBR::SetChannelMuting(uint8_t, uint8_t, uint8_t) {}

uint8_t SourceListKBR::GetMuting(uint8_t) { return 0; }

void SourceListKBR::SetMuting(uint8_t, uint8_t) {}

void SourceListKBR::SetRouting(uint8_t, uint8_t, bool) {}

bool SourceListKBR::IsInputRoutedToOutput(uint8_t, uint8_t) { return false; }

void SourceListKBR::WriteRoutingsToDevice() {}

void SourceListKBR::WriteMutingsToDevice() {}

void SourceListKBR::WriteChannelMapsToDevice() {}

// Nothing here is derived from properties, so a report has nothing to update.
void SourceListKBR::UpdateGSProperty(GSProperty*) {}
