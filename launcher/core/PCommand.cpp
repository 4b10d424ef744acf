/*
 * Keeps script objects by name, by category and in one list of all filed objects, and routes
 * commands through these indexes. Each send splits its parameter text once and hands the same
 * command to every target Deliver accepts. Register and Unregister keep the indexes and each
 * object's back pointer in step, and the destructor clears that pointer in every object still
 * filed.
 */
#include "PCommand.h"

#include "PScriptObject.h"
#include "PTextFile.h"

#include <algorithm>

std::vector<std::string> SplitCommandParams(const std::string& params)
{
    return SplitTokens(params, ",");
}

CPCommandDispatcher::CPCommandDispatcher() = default;

CPCommandDispatcher::~CPCommandDispatcher()
{
    // Script objects that outlive the dispatcher must not call back into it,
    // also those no longer filed under their name.
    for (ScriptObject* object : filed_)
        object->dispatcher_ = nullptr;
}

void CPCommandDispatcher::Deliver(ScriptObject* target, const ScriptObjectCommand& command)
{
    // Null targets and targets that are not running are skipped without notice, so the command is
    // lost for them rather than queued.
    if (target && target->IsRunning())
        target->QueueCommand(command);
}

void CPCommandDispatcher::SendCommandByName(const std::string& name, const std::string& command,
                                            const std::string& params)
{
    const ScriptObjectCommand cmd{command, SplitCommandParams(params)};
    auto it = names_.find(name);
    if (it != names_.end())
        Deliver(it->second, cmd);
}

void CPCommandDispatcher::SendCommandByCategory(const std::string& category, const std::string& command,
                                                const std::string& params)
{
    const ScriptObjectCommand cmd{command, SplitCommandParams(params)};
    auto it = categories_.find(category);
    if (it == categories_.end())
        return;
    for (ScriptObject* target : it->second)
        Deliver(target, cmd);
}

void CPCommandDispatcher::SendCommandByObject(CPObjectRef object, const std::string& command,
                                              const std::string& params)
{
    const ScriptObjectCommand cmd{command, SplitCommandParams(params)};
    Deliver(object.GetAs<ScriptObject>(), cmd);
}

CPObjectRef CPCommandDispatcher::FindNamedObject(const std::string& name) const
{
    auto it = names_.find(name);
    return it == names_.end() ? CPObjectRef() : CPObjectRef(it->second);
}

void CPCommandDispatcher::Register(ScriptObject* object, const std::string& name,
                                   const std::vector<std::string>& categories)
{
    if (!object)
        return;
    // An earlier holder of the name leaves names_ but stays in filed_ and its categories until it
    // unregisters.
    names_[name] = object;
    // Registering the same object again appends it again, so a category can list it twice and a
    // category send then reaches it twice.
    for (const std::string& category : categories)
        categories_[category].push_back(object);
    filed_.push_back(object); // Unregister takes out every copy
    object->dispatcher_ = this;
}

void CPCommandDispatcher::Unregister(ScriptObject* object)
{
    // Every name is scanned because repeated registrations can leave the object under several
    // names; erase returns the next iterator, which keeps the loop valid.
    for (auto it = names_.begin(); it != names_.end();) {
        if (it->second == object)
            it = names_.erase(it);
        else
            ++it;
    }
    for (auto it = categories_.begin(); it != categories_.end();) {
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), object), list.end());
        // An emptied category is removed, so GetCategorySize gives 0 and a category send does
        // nothing.
        if (list.empty())
            it = categories_.erase(it);
        else
            ++it;
    }
    std::erase(filed_, object);
    // The pointer is cleared only while it still names this dispatcher, so a link to another
    // dispatcher survives.
    if (object && object->dispatcher_ == this)
        object->dispatcher_ = nullptr;
}

size_t CPCommandDispatcher::GetCategorySize(const std::string& category) const
{
    auto it = categories_.find(category);
    return it == categories_.end() ? 0 : it->second.size();
}
