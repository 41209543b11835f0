/* The least a survey can be: read two bytes per port from a table in
   memory and write one line per reported port to standard output. */
#include <string.h>
#include <unistd.h>

#include "port_table.h"

static void hex(char *at, unsigned value, int digits) {
  static const char digit[] = "0123456789ABCDEF";
  while (digits-- > 0) {
    at[digits] = digit[value & 15];
    value >>= 4;
  }
}

int main(int argc, char **argv) {
  int all = argc > 1 && strcmp(argv[1], "all") == 0; /* every port, or the free ones */
  for (unsigned port = 0x200; port <= 0x3FF; ++port) {
    unsigned first = port_table[port], second = port_table[port + 1];
    int free = first == 0xFF && second == 0xFF;
    if (!all && !free) continue;
    char line[64];
    size_t n = 0;
    memcpy(line, "I/O port $", 10);
    n = 10;
    hex(line + n, port, 4);
    n += 4;
    const char *verdict = free ? " is probably free ($" : " is probably NOT free ($";
    memcpy(line + n, verdict, strlen(verdict));
    n += strlen(verdict);
    hex(line + n, second, 2);
    hex(line + n + 2, first, 2);
    n += 4;
    memcpy(line + n, ")\r\n", 3);
    n += 3;
    if (write(1, line, n) < 0) return 1;
  }
  return 0;
}
