// The system's reason for a failure, as the user reads it. Every layer asks
// here, so that one failure reads the same in the window, in krvctl and in
// the log, whichever file or call met it.
#pragma once

#include <string>

// The text for a POSIX errno value ("No space left on device"). Windows' C
// library sets errno too, so this is the text for it there as well.
std::string errnoText(int code);

#if defined(_WIN32)
// The text for a Windows error code (GetLastError()), in UTF-8 without the
// system's line break. The failures files commonly meet read as errnoText
// has them, so that a message is worded the same on both systems; "error N"
// when the system has no text for the code.
std::string windowsErrorText(unsigned long code);
#endif
