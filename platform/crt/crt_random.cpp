#include "crt_random.h"
