#pragma once

#include "window_handle.h"

// The Windows show command (an SW_ value) that a show word names.
int ShowCommandForWord(const char* word);

// Asks the window system to show hWnd as the word says; never waits and never fails.
void ApplyShowWord(HWND hWnd, const char* word);
