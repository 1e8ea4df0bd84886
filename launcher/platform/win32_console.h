// The Windows program's start-up step for its text (launcher/platform/win32_console.cpp).
#pragma once

// Attaches to the console of the parent process when it has one; standard
// output and error that are not redirected then go to that console. True
// when attached (the text is on screen: no message boxes are needed).
bool attach_parent_console();
