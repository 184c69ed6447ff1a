#pragma once
// The pause lives with the clock, below the link that needs it.
#include "platform/Delay.h"
