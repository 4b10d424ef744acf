#pragma once
#include "PObject.h"

#include <string>
#include <unordered_map>
#include <vector>

class ScriptObject;

// A named command with its parameters, in the order they were given.
struct ScriptObjectCommand {
    std::string command;
    std::vector<std::string> params;
    bool operator==(const ScriptObjectCommand&) const = default;
};

// Splits a command's parameter text at "," with double quotes grouping.
std::vector<std::string> SplitCommandParams(const std::string& params);

// Routes named commands to script objects by name, by category or by
// reference. Only running targets receive them; the newest command goes to
// the front of a target's queue.
class CPCommandDispatcher {
  public:
    CPCommandDispatcher();
    ~CPCommandDispatcher();
    CPCommandDispatcher(const CPCommandDispatcher&) = delete;
    CPCommandDispatcher& operator=(const CPCommandDispatcher&) = delete;

    void SendCommandByName(const std::string& name, const std::string& command, const std::string& params);
    void SendCommandByCategory(const std::string& category, const std::string& command,
                               const std::string& params);
    // The reference is taken by value and released when the call ends.
    void SendCommandByObject(CPObjectRef object, const std::string& command, const std::string& params);

    // A counted reference to the object filed under `name`, or an empty one.
    CPObjectRef FindNamedObject(const std::string& name) const;

    // Files a script object under its name (replacing an earlier holder of the
    // name) and appends it to each category. Script objects file and unfile
    // themselves; a destroyed one is never left in a map.
    void Register(ScriptObject* object, const std::string& name, const std::vector<std::string>& categories);
    void Unregister(ScriptObject* object);

    size_t GetCategorySize(const std::string& category) const;

  private:
    static void Deliver(ScriptObject* target, const ScriptObjectCommand& command);

    std::unordered_map<std::string, ScriptObject*> names_;
    std::unordered_map<std::string, std::vector<ScriptObject*>> categories_;
    // Every object filed and not yet unfiled, also one whose name a later
    // object took: each is told when the dispatcher goes.
    std::vector<ScriptObject*> filed_;
};
