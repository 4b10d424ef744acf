/*
 * One call log for the whole process, built on first use.
 */
#include "win_log.h"

CallLog& PlatformLog()
{
    static CallLog log;
    return log;
}
