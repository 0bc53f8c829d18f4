// Test support: the byte code of a compiled pattern as readable text.
#pragma once

#include <string>

struct compiled_pattern;

// One line per operation: "OFFSET name operands"; jump targets are absolute offsets.
std::string disassemble_pattern(const compiled_pattern *bufp);
