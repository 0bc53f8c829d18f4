// The TLS module: this build has no TLS library, so it only says so.
#pragma once

void syms_of_krutls();
