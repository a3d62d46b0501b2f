/* The C interface of libkelo, found in the include folder kelo.pc names. */
#include <kelo.h>
