#pragma once

// Pauses for ms milliseconds while window events, socket notifications and
// timers keep running.
void Delay(int ms);
