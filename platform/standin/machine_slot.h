#pragma once
// Which machine of a stand-in a thread's calls reach. A stand-in keeps what
// a process has (its clock, its live objects, its log) in a machine; objects
// made on a machine stay on it. A thread reaches the machine a Use scope made
// current, and the process's own machine when none is: two games in one
// process each work in their own machine, a program of one game never names
// one.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "call_log.h"

template <class Machine> class MachineSlot {
  public:
    // The machine this thread's calls reach.
    static Machine& Current() { return current_ ? *current_ : *Process(); }
    static std::shared_ptr<Machine> Held() { return current_ ? current_->shared_from_this() : Process(); }

    // Makes a machine the current one of this thread for the scope; the
    // scope's end makes current again what was.
    class Use {
      public:
        explicit Use(Machine& machine) : previous_(current_) { current_ = &machine; }
        ~Use() { current_ = previous_; }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

      private:
        Machine* previous_;
    };

  private:
    static const std::shared_ptr<Machine>& Process()
    {
        static const std::shared_ptr<Machine> process = std::make_shared<Machine>();
        return process;
    }
    static inline thread_local Machine* current_ = nullptr;
};

// What every object of a stand-in has: the machine it was made on, which
// keeps its log and its failures (the machine's `log` and `failures`) and
// lasts as long as the object.
template <class Machine> class OnMachine {
  public:
    explicit OnMachine(std::shared_ptr<Machine> machine) : machine_(std::move(machine)) {}

  protected:
    Machine& M() const { return *machine_; }
    const std::shared_ptr<Machine>& Held() const { return machine_; }
    template <class Code> Code Logged(std::string call, Code result) const
    {
        return LogResult(machine_->log, std::move(call), result);
    }
    bool ShouldFail(std::string_view function) const { return machine_->failures.ShouldFail(function); }

  private:
    std::shared_ptr<Machine> machine_;
};

// The handle of a stand-in's machine (Impl: what the machine holds, with its
// `log` and the `failures` asked of it): what every stand-in's machine
// answers. Copies reach the same machine, which lasts while a handle or an
// object made on it does. Impl may stay opaque where the handle is used: the
// stand-in instantiates the handle where Impl is whole
// (template class MachineHandle<Impl>;) and declares that it does
// (extern template class MachineHandle<Impl>;).
template <class Impl> class MachineHandle {
  public:
    // A new machine.
    MachineHandle();

    // The log, one line a call, oldest first.
    std::vector<std::string> Log() const;
    void ClearLog();
    // Lines of the log that begin with prefix.
    size_t CountLog(std::string_view prefix) const;
    // The next `times` calls of the named function fail.
    void FailNext(std::string_view function, int times = 1);

    // Makes the machine the current one of this thread for the scope.
    class Use {
      public:
        explicit Use(const MachineHandle& machine) : use_(*machine.impl_) {}
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

      private:
        typename MachineSlot<Impl>::Use use_;
    };

  protected:
    explicit MachineHandle(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

template <class Impl> MachineHandle<Impl>::MachineHandle() : impl_(std::make_shared<Impl>()) {}

template <class Impl> std::vector<std::string> MachineHandle<Impl>::Log() const
{
    return impl_->log.Lines();
}

template <class Impl> void MachineHandle<Impl>::ClearLog()
{
    impl_->log.Clear();
}

template <class Impl> size_t MachineHandle<Impl>::CountLog(std::string_view prefix) const
{
    return impl_->log.CountPrefix(prefix);
}

template <class Impl> void MachineHandle<Impl>::FailNext(std::string_view function, int times)
{
    impl_->failures.FailNext(function, times);
}
