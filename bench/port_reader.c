/* The least a survey of real ports can be: what `volka M2 PORT COUNT` does
   on /dev/port and nothing more. Each port is read twice, one pread each,
   and makes one line on standard output, one write each. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void hex(char *at, unsigned value, int digits) {
  static const char digit[] = "0123456789ABCDEF";
  while (digits-- > 0) {
    at[digits] = digit[value & 15];
    value >>= 4;
  }
}

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  unsigned first = (unsigned)strtoul(argv[1], NULL, 0);
  unsigned count = (unsigned)strtoul(argv[2], NULL, 0);
  int device = open("/dev/port", O_RDONLY | O_CLOEXEC);
  if (device < 0) return 1;
  for (unsigned port = first; port < first + count; ++port) {
    unsigned char a, b;
    if (pread(device, &a, 1, port) != 1 || pread(device, &b, 1, port) != 1) return 1;
    const char *verdict = a == 0xFF && b == 0xFF ? " is probably free ($" : " is probably NOT free ($";
    char line[64];
    size_t n = 10;
    memcpy(line, "I/O port $", n);
    hex(line + n, port, 4);
    n += 4;
    memcpy(line + n, verdict, strlen(verdict));
    n += strlen(verdict);
    hex(line + n, b, 2);
    hex(line + n + 2, a, 2);
    n += 4;
    memcpy(line + n, ")\r\n", 3);
    n += 3;
    if (write(1, line, n) != (ssize_t)n) return 1;
  }
  return 0;
}
