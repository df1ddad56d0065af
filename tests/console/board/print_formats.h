// The formats that the console's board program prints; the host test prints the same ones.
#pragma once

// Ends in an overflow, so it does not return: on the board it halts, on the host the fake halt throws.
extern "C" [[noreturn]] void print_formats();
