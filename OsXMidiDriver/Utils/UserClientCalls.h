#pragma once

// The three ways the driver calls a kernel driver's user client: a structure out, a
// structure in, or both. Each returns the kernel result of the call.
//
// Thread: any; the user client guards itself.

#include "IOKitLib.h"

#include <cstddef>

// `size` is in and out: the room in `output`, then the bytes the call wrote.
kern_return_t StructureO(io_connect_t connection, uint32_t selector, size_t* size, void* output);
kern_return_t StructureI(io_connect_t connection, uint32_t selector, size_t size, const void* input);
kern_return_t StructureIStructureO(io_connect_t connection, uint32_t selector, size_t inputSize, size_t* outputSize,
                                   const void* input, void* output);
