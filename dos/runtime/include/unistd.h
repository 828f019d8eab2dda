// isatty for the DOS build: a handle is a terminal when DOS calls it a device.
#pragma once

#define STDIN_FILENO 0
#define STDOUT_FILENO 1
#define STDERR_FILENO 2

extern "C" int isatty(int handle);
