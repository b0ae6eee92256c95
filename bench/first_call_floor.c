/* The least a program can do before its first call of the board library:
 * start, load the library, call it. */
#include "zarnix.h"

int main(void)
{
    return (int)(GetDevices() & 0);
}
