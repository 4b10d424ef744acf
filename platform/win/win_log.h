#pragma once
// The record of platform calls that the stand-ins keep, in call order, shared
// by the window, shell and OLE layers so one sequence can be checked whole.
#include "call_log.h"

CallLog& PlatformLog();
