// The Win32 headers the backend is built on, included through here alone: the ANSI macros that
// would rename the layer's own members of the same names (SetWindowText, LoadString ...) are
// undone, so the backend calls the A functions by their full names.
#pragma once
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the common controls and device-notice headers build on it.
#include <commctrl.h>
#include <dbt.h>
#include <prsht.h>

#undef CreateFontIndirect
#undef GetWindowText
#undef LoadString
#undef MessageBox
#undef SetWindowText
