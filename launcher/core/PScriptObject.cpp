/*
 * Registers the script task with a given dispatcher on creation, unregisters it from dispatcher_
 * on destruction, and steps through its queue from the back.
 */
#include "PScriptObject.h"

ScriptObject::ScriptObject(ObjectRecords& records, std::string name, std::vector<std::string> categories,
                           CPCommandDispatcher* dispatcher)
    : CPTask(records), name_(std::move(name)), categories_(std::move(categories))
{
    if (dispatcher)
        dispatcher->Register(this, name_, categories_);
}

ScriptObject::~ScriptObject()
{
    if (dispatcher_)
        dispatcher_->Unregister(this);
}

bool ScriptObject::SetNextCommand()
{
    if (queue_.empty())
        return false;
    // The back is the command in hand.
    if (hasCurrent_)
        queue_.pop_back();
    hasCurrent_ = !queue_.empty();
    return hasCurrent_;
}
