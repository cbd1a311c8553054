/*
 * Reads the count through the mediator on each call and keeps no copy, so the constructor must be
 * given a non-null mediator. The remaining overrides only satisfy the two base interfaces and
 * ignore their arguments.
 */
#include "DestListKBR.h"

DestListKBR::DestListKBR(MIDIMediatorKBR* mediator) : mediator_(mediator) {}

DestListKBR::~DestListKBR() = default;

uint32_t DestListKBR::GetNumDests() { return mediator_->GetDeviceInfo()->numDests; }

uint8_t DestListKBR::GetChannelMap(uint8_t, uint8_t) { return 0; }

void DestListKBR::SetChannelMap(uint8_t, uint8_t, uint8_t) {}

uint8_t DestListKBR::GetChannelMuting(uint8_t, uint8_t) { return 0; }

void DestListKBR::SetChannelMuting(uint8_t, uint8_t, uint8_t) {}

uint8_t DestListKBR::GetMuting(uint8_t) { return 0; }

void DestListKBR::SetMuting(uint8_t, uint8_t) {}

void DestListKBR::WriteMutingsToDevice() {}

void DestListKBR::WriteChannelMapsToDevice() {}

void DestListKBR::UpdateGSProperty(GSProperty*) {}
