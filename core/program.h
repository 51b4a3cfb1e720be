// Start-up, frame loop and exit.
#pragma once

// Where the program begins: start-up once, then the frame loop for ever.
[[noreturn]] void programEntry();

// Returns at once when no keystroke waits; otherwise closes the file,
// restores text mode, shows the sign-off line and ends with code 24h.
void pollKeyAndQuit();
