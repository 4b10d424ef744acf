#pragma once
#include "PCommand.h"
#include "PKernel.h"

#include <deque>
#include <string>
#include <vector>

// The kernel task that runs one game script (also known as CPScriptObject).
// It receives commands through the dispatcher: the newest at the front of its
// queue, so the back holds the oldest, which the script reads first.
class ScriptObject : public CPTask {
  public:
    // Files itself in `dispatcher` (may be null) under its name and categories.
    ScriptObject(ObjectRecords& records, std::string name, std::vector<std::string> categories,
                 CPCommandDispatcher* dispatcher);
    ~ScriptObject() override;

    const std::string& GetName() const { return name_; }
    const std::vector<std::string>& GetCategories() const { return categories_; }
    // The dispatcher it is filed in; null when none, or once that one is gone.
    const CPCommandDispatcher* GetDispatcher() const { return dispatcher_; }

    // Puts a command at the front of the queue (the dispatcher checks running).
    void QueueCommand(const ScriptObjectCommand& command) { queue_.push_front(command); }

    // Drops the command in hand, if any, and takes the oldest remaining one.
    // True when a command is in hand afterwards. An empty queue changes nothing.
    bool SetNextCommand();
    // The command in hand, or null. It stays valid until the next SetNextCommand.
    const ScriptObjectCommand* GetCurrentCommand() const { return hasCurrent_ ? &queue_.back() : nullptr; }
    size_t GetQueueSize() const { return queue_.size(); }

    void Update() override {}
    uint32_t GetTaskData() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(ScriptObject); }
    std::string GetTypeName() const override { return "CPScriptObject"; }

  private:
    friend class CPCommandDispatcher;
    std::string name_;
    std::vector<std::string> categories_;
    CPCommandDispatcher* dispatcher_ = nullptr;
    std::deque<ScriptObjectCommand> queue_;
    bool hasCurrent_ = false;
};
