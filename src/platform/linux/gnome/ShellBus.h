#pragma once

// The run's one connection to the session bus, opened when first needed with
// libdbus-1 loaded by dlopen, and the extension's three methods. Every wait is
// bounded by the run's budget; a reply of the wrong signature, an error, or a
// message larger than any reply of the extension's counts as no answer.

#include <cstdint>

#include "ShowTarget.h"

struct ShellWindow {
    std::uint32_t handle = 0;   // 0: no window
    ShowTarget state;           // never "activated"
};

// Whether the bus answered and the extension's name has an owner.
bool ShellExtensionOwnsName();

// The extension's FindWindow; false when it gave no answer.
bool ShellFindWindow(const char* lpClassName, ShellWindow* window);

// The extension's ReadWindow; false when it gave no answer or knows no such window.
bool ShellReadWindow(std::uint32_t handle, ShellWindow* window);

// The extension's ShowWindow, which acts before it replies.
void ShellShowWindow(std::uint32_t handle, const ShowTarget& to);
