// How a krvctl run is stopped: Ctrl-C and SIGTERM (Ctrl-Break and closing
// the console on Windows) set a flag instead of ending the process, so that
// a running stream can flush its last row and close the device, and a batch
// can say where it stopped. Waits that may be long look at the flag.
#pragma once

#include <chrono>

// A run that has not ended within a grace period under a second after the
// request (held up by an output that does not move) is ended with 128 plus
// the signal's number.
void installInterruptHandlers();
bool interruptRequested();
// Which request it was: SIGINT for Ctrl-C, SIGTERM for SIGTERM (and for
// Ctrl-Break or a closed console on Windows); 0 while there was none.
int interruptSignal();
// For tests and for batch runs: forget an earlier interrupt.
void clearInterrupt();

// Sleeps in short steps so that an interrupt ends the wait at once; false when interrupted.
bool sleepUnlessInterrupted(std::chrono::milliseconds period);

// How long an output may take no line before what it still has queued is
// given up: short once an interrupt asks the run to end.
std::chrono::milliseconds outputStallLimit();

