// The time the system last booted, read once and cached for the process.
#ifndef RERID_LIB_BOOTTIME_H
#define RERID_LIB_BOOTTIME_H

#include <ctime>

// Stores the boot time in *P and returns 0, or returns -1 when it is unknown.
int get_boot_time(struct timespec *p);

#endif
