/*
 * Forwards to IOKit's user client calls with no scalar arguments, passing null and 0 for each
 * direction that is not used.
 */
#include "UserClientCalls.h"

kern_return_t StructureO(io_connect_t connection, uint32_t selector, size_t* size, void* output)
{
    return IOConnectCallMethod(connection, selector, nullptr, 0, nullptr, 0, nullptr, nullptr, output, size);
}

kern_return_t StructureI(io_connect_t connection, uint32_t selector, size_t size, const void* input)
{
    // Without an output structure, both its pointer and its size pointer are null.
    return IOConnectCallMethod(connection, selector, nullptr, 0, input, size, nullptr, nullptr, nullptr, nullptr);
}

kern_return_t StructureIStructureO(io_connect_t connection, uint32_t selector, size_t inputSize, size_t* outputSize,
                                   const void* input, void* output)
{
    return IOConnectCallStructMethod(connection, selector, input, inputSize, output, outputSize);
}
