/*
 * Shared helpers for the interface: field splitting with a lookup that tolerates short lines,
 * command sends that do nothing without a dispatcher, a check on file names taken from data, and a
 * float-to-int conversion that saturates.
 */
#include "PInterfaceCommon.h"

#include "PCommand.h"
#include "PObject.h"
#include "PTextFile.h"

#include <cstdint>

std::vector<std::string> SplitFields(const std::string& text, const std::string& delimiter, bool quotes)
{
    return SplitTokens(text, delimiter, quotes);
}

const std::string& FieldAt(const std::vector<std::string>& fields, size_t index)
{
    static const std::string empty;
    // The static empty text keeps the returned reference valid when the index is past the end.
    return index < fields.size() ? fields[index] : empty;
}

void SendToInterfaceCategory(CPCommandDispatcher* dispatcher, const std::string& command,
                             const std::string& params)
{
    if (dispatcher)
        dispatcher->SendCommandByCategory("interface", command, params);
}

void SendToObject(CPCommandDispatcher* dispatcher, const CPObjectRef& target, const std::string& command,
                  const std::string& params)
{
    if (dispatcher)
        dispatcher->SendCommandByObject(target, command, params);
}

bool IsPlainName(const std::string& name)
{
    // The length 4 keeps the NUL in the set; a plain literal would end before it.
    if (name.empty() || name.find_first_of(std::string("/\\:\0", 4)) != std::string::npos)
        return false;
    return name.find("..") == std::string::npos;
}

int32_t TruncToInt(double value)
{
    // Only NaN compares unequal to itself.
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}
