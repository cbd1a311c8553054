/*
 * Accepts each diagnostic call and discards it, leaving its arguments unread.
 */
#include "Log.h"

void Log(const char*, ...)
{
}
