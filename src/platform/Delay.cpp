/*
 * Pauses by waiting on a condition that never holds, so the whole time passes.
 */
#include "platform/Delay.h"

#include "platform/Clock.h"

void Delay(int ms) {
    WaitUntil([] { return false; }, ms);
}
